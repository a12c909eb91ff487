#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/DispatchVnodeSource.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/URL.h"
#include "Platform/System/FileReference.h"
#include "Toolkit/Helpers/FileMonitoring/KTFileObserver.h"

// Watches one file-system item for every vnode event (delete, write, extend, attributes,
// link count, rename, revoke) and tells its observers. The item is held by file reference,
// so the watch follows it through renames; filePathURL() is updated on each rename.
// Deletion is reported also while other descriptors keep the item open (the link count
// reaching zero tells). After a delete or revoke the watch ends: observers hear
// didInvalidateObservationOfFileAtURL once, the monitor lets go of the item and never
// watches again. Destroying the monitor ends the watch silently.
//
// Thread rule: thread-safe. The vnode source delivers on the internal queue, where all
// state changes happen; observers are added and removed there (asynchronously). Readers
// on other threads see the state through a mutex. Observer calls go out on a serial queue of
// the monitor that targets the global utility queue, in event order.
class KTFileMonitor : public pf::Object {
    PF_DECLARE_CLASS(KTFileMonitor)

public:
    // With an internal queue of its own, "file-manager-<last path component>".
    static pf::Ref<KTFileMonitor> makeWithURL(const pf::URL& url);
    // None when nothing is at `url` (it has no file reference form) or the item can't be
    // watched; otherwise a monitor that is already watching.
    static pf::Ref<KTFileMonitor> makeWithURL(const pf::URL& url, pf::DispatchQueueRef internalQueue);
    ~KTFileMonitor() override;

    const pf::URL& fileReferenceURL() const { return fileReferenceURL_; }
    pf::URL filePathURL() const;
    std::vector<std::shared_ptr<KTFileObserver>> observers() const;
    // Whether the watch still runs (the vnode source exists).
    bool isWatching() const;
    const pf::DispatchQueueRef& internalQueue() const { return internalQueue_; }

    // Asynchronously on the internal queue (at once when called there); observers are held
    // strongly.
    void addObserver(std::shared_ptr<KTFileObserver> observer);
    void removeObserver(std::shared_ptr<KTFileObserver> observer);

    // The source's event and cancellation steps; internal queue.
    void handleEventWithFlags(unsigned long flags);
    void didCloseHandler();

private:
    KTFileMonitor(pf::Ref<pf::FileReference> reference, pf::URL filePathURL, pf::DispatchQueueRef internalQueue,
                  std::shared_ptr<pf::DispatchVnodeSource> watcher);

    void onInternalQueue(std::function<void(KTFileMonitor&)> change);
    void deliver(const std::shared_ptr<KTFileObserver>& observer, unsigned long flags, const pf::URL& oldPath,
                 const pf::Ref<pf::FileReference>& reference) const;

    const pf::URL fileReferenceURL_;
    const pf::DispatchQueueRef internalQueue_;
    const pf::DispatchQueueRef deliveryQueue_;
    mutable std::mutex mutex_;
    pf::Ref<pf::FileReference> reference_;                   // guarded by mutex_; released when the watch ends
    pf::URL filePathURL_;                                     // guarded by mutex_
    std::set<std::shared_ptr<KTFileObserver>> observers_;     // guarded by mutex_
    std::shared_ptr<pf::DispatchVnodeSource> watcher_;        // guarded by mutex_
};
