#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/URL.h"
#include "Platform/System/FileReference.h"
#include "Toolkit/Helpers/FileMonitoring/KTBlockBasedFileObserver.h"
#include "Toolkit/Helpers/FileMonitoring/KTFileMonitor.h"
#include "Toolkit/Helpers/FileMonitoring/KTFileObserver.h"

// A registry of file observers on top of KTFileMonitor: one monitor per item (keyed by the
// item's file reference URL), shared by every observer of that item. A recursive
// registration also watches each enclosing folder of the item below "/", so its observer
// hears when the item is moved, deleted or revoked because one of its folders was: a moved
// folder is told as a move of the item from its path under the folder's old path to its
// current path.
//
// Observers are told with the observed item's file reference URL. A monitor lives while
// somebody observes its item (or an item below it, for a folder): when its last observer
// leaves it is released, and a later observer gets a fresh one. A monitor whose watch ended
// (deleted, revoked) reports the invalidation to the item's observers and is dropped; the
// observers stay registered until they remove themselves. Late events of a monitor that was
// replaced are ignored, so invalidation and every other event reach the observers of the
// monitor's own item, whatever its path is by then.
//
// Thread rule: thread-safe. The tables live on the internal serial queue, which is also
// every monitor's queue; registrations are applied there asynchronously, in call order, and
// observers are called there synchronously (one that registers from inside a call is queued
// behind it).
class KTFileMonitoringManager : public pf::Object {
    PF_DECLARE_CLASS(KTFileMonitoringManager)

public:
    // The process-wide manager, made on first use; it lives for the process.
    static const pf::Ref<KTFileMonitoringManager>& defaultMonitor();
    // A manager of one's own, with its own queue (tools and tests).
    static pf::Ref<KTFileMonitoringManager> make();
    ~KTFileMonitoringManager() override;

    // Observer and URL are required. A URL where nothing exists registers nothing. Removing
    // ends the observer's whole registration for the item, the enclosing folders it watched
    // when it registered included (the recursion flag is accepted for symmetry). Removal
    // takes the item now at the URL (or named by a reference URL) when the observer watches
    // it; otherwise the item the observer registered with that very URL, wherever the item
    // or its folders have moved since, or even when it is gone.
    void addObserver(std::shared_ptr<KTFileObserver> observer, const pf::URL& url, bool isRecursive);
    void removeObserver(std::shared_ptr<KTFileObserver> observer, const pf::URL& url, bool isRecursive);

    // Registers a block observer for all events and returns it as the registration's token.
    pf::Ref<KTBlockBasedFileObserver> addObserverOfURL(const pf::URL& url, bool isRecursive,
                                                       KTBlockBasedFileObserver::Block block);
    pf::Ref<KTBlockBasedFileObserver> addObserverOfURL(const pf::URL& url, bool isRecursive, unsigned long flags,
                                                       KTBlockBasedFileObserver::Block block);
    // The token must be a KTBlockBasedFileObserver (anything else stops the program).
    void removeObserver(const pf::Ref<pf::Object>& token);

    const pf::DispatchQueueRef& internalQueue() const { return internalQueue_; }
    // The reference URLs of the items that have a monitor now (waits for the internal queue;
    // don't call it there).
    std::vector<pf::URL> monitoredURLs() const;

private:
    class MonitorObserver;
    struct URLHash {
        std::size_t operator()(const pf::URL& url) const { return url.hash(); }
    };
    template <class T>
    using URLMap = std::unordered_map<pf::URL, T, URLHash>;
    // One observer's registration for an item: the enclosing folders watched for it (none
    // unless it registered recursively) and the URLs it registered with, by which it can
    // remove itself after the item's path changed.
    struct Registration {
        std::vector<pf::URL> folders;
        std::vector<pf::URL> registeredURLs;
    };
    using Registrations = std::map<std::shared_ptr<KTFileObserver>, Registration>;
    using ObserverCall = std::function<void(KTFileObserver& observer, const pf::URL& observedURL)>;

    KTFileMonitoringManager();

    // Internal queue.
    void addRegistration(const std::shared_ptr<KTFileObserver>& observer,
                         const pf::Ref<pf::FileReference>& item, const pf::URL& registeredURL,
                         bool isRecursive);
    void removeRegistrations(const std::shared_ptr<KTFileObserver>& observer, const pf::URL& url,
                             const std::optional<pf::URL>& itemAtURL);
    void removeRegistration(const std::shared_ptr<KTFileObserver>& observer, const pf::URL& observedURL);
    bool ensureMonitor(const pf::URL& monitoredURL);
    void releaseMonitorIfUnobserved(const pf::URL& monitoredURL);
    bool isCurrentMonitor(const pf::URL& monitoredURL, const KTFileMonitor* monitor) const;
    void forEachObserver(const pf::URL& monitoredURL, bool isRelatedURLsAllowed, const ObserverCall& call) const;
    void forwardMove(const pf::URL& monitoredURL, const pf::URL& from, const pf::URL& to) const;
    void forwardInvalidation(const pf::URL& monitoredURL, const KTFileMonitor* monitor);

    const pf::DispatchQueueRef internalQueue_;
    URLMap<pf::Ref<KTFileMonitor>> fileMonitorsByMonitoredURL_;  // internal queue
    URLMap<Registrations> fileObserversByObservedURL_;           // internal queue
    // Folder → observed item below it → how many recursive registrations watch through it.
    URLMap<URLMap<int>> observedURLsByMonitoredURLs_;  // internal queue
};
