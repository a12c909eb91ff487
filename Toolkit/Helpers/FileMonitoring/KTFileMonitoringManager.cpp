/*
 * Keeps one KTFileMonitor per watched item and passes its events to the observers registered with
 * the manager. Public calls resolve the URL to a file reference on the caller's thread. They then
 * queue the table changes on internalQueue_, and each monitor is created to deliver on that same
 * queue. Each monitor carries a MonitorObserver that posts its events back onto the queue, tagged
 * with the monitor's reference URL. forEachObserver then picks the item's own observers and, for
 * delete, revoke and move, the recursive observers of items below a watched folder. A monitor is
 * made on first registration and released when neither an observer of its item nor a folder count
 * still needs it.
 */
#include "Toolkit/Helpers/FileMonitoring/KTFileMonitoringManager.h"

#include <algorithm>
#include <utility>

#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"
#include "Toolkit/FoundationExtensions/KTObjectCasting.h"

PF_DEFINE_CLASS(KTFileMonitoringManager, pf::Object, )

namespace {

// Splits on '/' and drops empty pieces, so leading, doubled and trailing slashes add nothing:
// "/a//b/" gives {"a", "b"}. Looping while start <= size, with npos clamped to size, lets the last
// piece after the final slash be taken.
std::vector<std::string> pathComponents(const std::string& path) {
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start) components.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return components;
}

// "/a/b" gives "/a", while "/a" and a path with no slash give "/", the point where
// addRegistration's folder walk stops.
std::string enclosingFolder(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

// The manager's ear on one monitor: every call hops onto the manager's queue and names the
// monitor, so the manager matches events by the monitor's item, never by a path.
class KTFileMonitoringManager::MonitorObserver : public KTFileObserver {
public:
    MonitorObserver(pf::WeakRef<KTFileMonitoringManager> manager, pf::URL monitoredURL, const KTFileMonitor* monitor)
        : manager_(std::move(manager)), monitoredURL_(std::move(monitoredURL)), monitor_(monitor) {}

    // The URL the monitor reports is ignored here and in the other overrides; each observer is
    // handed its observed item's reference URL by forEachObserver.
    void didChangeWithFlags(unsigned long flags, const pf::URL&) override {
        forward(false, [flags](KTFileObserver& o, const pf::URL& url) { o.didChangeWithFlags(flags, url); });
    }
    // Deletion and revocation pass true, so a folder's event also reaches recursive observers of
    // items below it; content, attribute and link-count events stay with the monitored item's own
    // observers.
    void didDeleteFileAtURL(const pf::URL&, const pf::URL& oldPath) override {
        forward(true, [oldPath](KTFileObserver& o, const pf::URL& url) { o.didDeleteFileAtURL(url, oldPath); });
    }
    void didWriteToFileAtURL(const pf::URL&) override {
        forward(false, [](KTFileObserver& o, const pf::URL& url) { o.didWriteToFileAtURL(url); });
    }
    void didExtendFileAtURL(const pf::URL&) override {
        forward(false, [](KTFileObserver& o, const pf::URL& url) { o.didExtendFileAtURL(url); });
    }
    void didChangeAttributesOfFileAtURL(const pf::URL&) override {
        forward(false, [](KTFileObserver& o, const pf::URL& url) { o.didChangeAttributesOfFileAtURL(url); });
    }
    void didChangeLinkCountOfFileAtURL(const pf::URL&) override {
        forward(false, [](KTFileObserver& o, const pf::URL& url) { o.didChangeLinkCountOfFileAtURL(url); });
    }
    void didRevokeFileAtURL(const pf::URL&) override {
        forward(true, [](KTFileObserver& o, const pf::URL& url) { o.didRevokeFileAtURL(url); });
    }
    // Moves go through forwardMove, which rewrites the old and new path for each item below a
    // moved folder.
    void didMoveFileAtURL(const pf::URL&, const pf::URL& from, const pf::URL& to) override {
        post([from, to](KTFileMonitoringManager& manager, const pf::URL& monitoredURL) {
            manager.forwardMove(monitoredURL, from, to);
        });
    }
    // Carries this monitor's identity so forwardInvalidation drops the table entry only while that
    // entry still holds this monitor.
    void didInvalidateObservationOfFileAtURL(const pf::URL&) override {
        post([monitor = monitor_](KTFileMonitoringManager& manager, const pf::URL& monitoredURL) {
            manager.forwardInvalidation(monitoredURL, monitor);
        });
    }

private:
    using Step = std::function<void(KTFileMonitoringManager& manager, const pf::URL& monitoredURL)>;

    // Wraps an ObserverCall in a queued step that visits the observers of monitoredURL_,
    // folder-related ones only when isRelatedURLsAllowed.
    void forward(bool isRelatedURLsAllowed, ObserverCall call) const {
        post([isRelatedURLsAllowed, call = std::move(call)](KTFileMonitoringManager& manager, const pf::URL& url) {
            manager.forEachObserver(url, isRelatedURLsAllowed, call);
        });
    }

    // Returns at once when the manager is gone. The queued block holds only the weak reference, so
    // pending events don't keep the manager alive. It runs step only if monitoredURL_ still maps
    // to this very monitor, so events of a monitor that was released or replaced are dropped.
    void post(Step step) const {
        const auto manager = manager_.lock();
        if (!manager) return;
        manager->internalQueue_->async(
            [weak = manager_, url = monitoredURL_, monitor = monitor_, step = std::move(step)] {
                const auto manager = weak.lock();
                if (manager && manager->isCurrentMonitor(url, monitor)) step(*manager, url);
            });
    }

    const pf::WeakRef<KTFileMonitoringManager> manager_;
    const pf::URL monitoredURL_;
    const KTFileMonitor* const monitor_;  // identity only; never dereferenced
};

const pf::Ref<KTFileMonitoringManager>& KTFileMonitoringManager::defaultMonitor() {
    // Never destroyed: monitors may still deliver while the process exits.
    static const auto* manager = new pf::Ref<KTFileMonitoringManager>(make());
    return *manager;
}

pf::Ref<KTFileMonitoringManager> KTFileMonitoringManager::make() {
    return pf::make<KTFileMonitoringManager>();
}

KTFileMonitoringManager::KTFileMonitoringManager()
    : internalQueue_(KTBuildInternalDispatchQueue("file-monitoring-manager")) {}

KTFileMonitoringManager::~KTFileMonitoringManager() = default;

void KTFileMonitoringManager::addObserver(std::shared_ptr<KTFileObserver> observer, const pf::URL& url,
                                          bool isRecursive) {
    KT_PARAMETER_ASSERT_TEXT(observer != nullptr, "observer");
    KT_PARAMETER_ASSERT_TEXT(url.isValid(), "url");
    // Taken now, so the item registered is the one at the URL at the time of the call.
    pf::Ref<pf::FileReference> item = pf::FileReference::forURL(url);
    // Nothing at the URL: return before queuing, so nothing is registered.
    if (!item) return;
    // The strong reference captured below keeps the manager alive until the registration has been
    // applied.
    auto self = std::static_pointer_cast<KTFileMonitoringManager>(shared_from_this());
    internalQueue_->async([self, observer = std::move(observer), item, url, isRecursive] {
        self->addRegistration(observer, item, url, isRecursive);
    });
}

void KTFileMonitoringManager::removeObserver(std::shared_ptr<KTFileObserver> observer, const pf::URL& url,
                                             bool isRecursive) {
    (void)isRecursive;
    KT_PARAMETER_ASSERT_TEXT(observer != nullptr, "observer");
    KT_PARAMETER_ASSERT_TEXT(url.isValid(), "url");
    // The item at the URL now; the registration made with the URL is looked for on the queue,
    // after any registration still queued.
    std::optional<pf::URL> itemAtURL = pf::FileReference::fileReferenceURL(url);
    auto self = std::static_pointer_cast<KTFileMonitoringManager>(shared_from_this());
    internalQueue_->async(
        [self, observer = std::move(observer), url, itemAtURL = std::move(itemAtURL)] {
            self->removeRegistrations(observer, url, itemAtURL);
        });
}

pf::Ref<KTBlockBasedFileObserver> KTFileMonitoringManager::addObserverOfURL(const pf::URL& url, bool isRecursive,
                                                                            KTBlockBasedFileObserver::Block block) {
    return addObserverOfURL(url, isRecursive, KTFileEventAll, std::move(block));
}

pf::Ref<KTBlockBasedFileObserver> KTFileMonitoringManager::addObserverOfURL(const pf::URL& url, bool isRecursive,
                                                                            unsigned long flags,
                                                                            KTBlockBasedFileObserver::Block block) {
    auto observer = KTBlockBasedFileObserver::makeWithURL(url, isRecursive, flags, std::move(block));
    addObserver(observer, url, isRecursive);
    return observer;
}

// The block observer keeps its URL and recursion flag, so the token alone rebuilds the call. That
// URL is the one it registered with, which removeRegistrations can still match after the item
// moved.
void KTFileMonitoringManager::removeObserver(const pf::Ref<pf::Object>& token) {
    const pf::Ref<KTBlockBasedFileObserver> observer = castObject<KTBlockBasedFileObserver>(token);
    KT_PARAMETER_ASSERT_TEXT(observer != nullptr, "observer");
    removeObserver(observer, observer->url(), observer->isRecursive());
}

// Blocks on sync, so the list reflects every registration change queued before the call.
std::vector<pf::URL> KTFileMonitoringManager::monitoredURLs() const {
    std::vector<pf::URL> urls;
    internalQueue_->sync([&] {
        for (const auto& [url, monitor] : fileMonitorsByMonitoredURL_) urls.push_back(url);
    });
    return urls;
}

void KTFileMonitoringManager::addRegistration(const std::shared_ptr<KTFileObserver>& observer,
                                              const pf::Ref<pf::FileReference>& item,
                                              const pf::URL& registeredURL, bool isRecursive) {
    // Tables are keyed by the reference URL, which stays with the item across renames, not by the
    // path it was registered with.
    const pf::URL observedURL = item->referenceURL();
    // No monitor for the item means no registration at all.
    if (!ensureMonitor(observedURL)) return;
    // operator[] creates an empty Registration on first use; a repeated add by the same observer
    // reuses it and only appends a registered URL it has not seen.
    Registration& registration = fileObserversByObservedURL_[observedURL][observer];
    if (std::find(registration.registeredURLs.begin(), registration.registeredURLs.end(),
                  registeredURL) == registration.registeredURLs.end())
        registration.registeredURLs.push_back(registeredURL);
    // Folders are walked once per observer and item: a plain add stops here, and a recursive add
    // after one that already recorded folders doesn't count them twice.
    if (!isRecursive || !registration.folders.empty())
        return;

    // Each enclosing folder below "/" is watched for this observer's item.
    std::vector<pf::URL>& folders = registration.folders;
    // For "/Users/me/outer/item" the folders are "/Users/me/outer", "/Users/me" and "/Users"; "/"
    // is never watched. Each step re-reads the folder's path through its reference. A folder that
    // can't be referenced or monitored ends the walk, leaving folders with exactly the entries
    // counted, which is what removeRegistration undoes.
    for (std::optional<std::string> path = item->path(); path && *path != "/";) {
        const std::string parent = enclosingFolder(*path);
        if (parent == "/") break;
        const pf::Ref<pf::FileReference> folder = pf::FileReference::forPath(parent);
        if (!folder) break;
        const pf::URL folderURL = folder->referenceURL();
        if (!ensureMonitor(folderURL)) break;
        // One count per recursive registration that watches through this folder, per item below
        // it.
        ++observedURLsByMonitoredURLs_[folderURL][observedURL];
        folders.push_back(folderURL);
        path = folder->path();
    }
}

// The URL given to removeObserver may no longer lead to the item the observer registered
// with it: the item, or a folder above it, was renamed or moved, or the item was deleted
// (and something else may stand at its old path now). So the item at the URL counts only
// when the observer watches it; otherwise the registrations made with that very URL go.
void KTFileMonitoringManager::removeRegistrations(const std::shared_ptr<KTFileObserver>& observer,
                                                  const pf::URL& url,
                                                  const std::optional<pf::URL>& itemAtURL) {
    // The item now at the URL counts only if this observer watches it; a different item that took
    // over the path falls through to the search by registered URL.
    if (itemAtURL) {
        const auto observed = fileObserversByObservedURL_.find(*itemAtURL);
        if (observed != fileObserversByObservedURL_.end() && observed->second.contains(observer)) {
            removeRegistration(observer, *itemAtURL);
            return;
        }
    }
    // Matches are gathered first because removeRegistration erases from
    // fileObserversByObservedURL_, which would invalidate this loop's iterators.
    std::vector<pf::URL> registeredWithURL;
    for (const auto& [observedURL, registrations] : fileObserversByObservedURL_) {
        const auto registration = registrations.find(observer);
        if (registration == registrations.end())
            continue;
        const std::vector<pf::URL>& urls = registration->second.registeredURLs;
        if (std::find(urls.begin(), urls.end(), url) != urls.end())
            registeredWithURL.push_back(observedURL);
    }
    for (const pf::URL& observedURL : registeredWithURL)
        removeRegistration(observer, observedURL);
}

void KTFileMonitoringManager::removeRegistration(const std::shared_ptr<KTFileObserver>& observer,
                                                 const pf::URL& observedURL) {
    const auto observed = fileObserversByObservedURL_.find(observedURL);
    if (observed == fileObserversByObservedURL_.end()) return;
    const auto registration = observed->second.find(observer);
    if (registration == observed->second.end()) return;
    // Taken before the erase below destroys the Registration.
    const std::vector<pf::URL> folders = std::move(registration->second.folders);
    observed->second.erase(registration);
    // An item left with no observers loses its entry, which is what lets
    // releaseMonitorIfUnobserved treat it as unwatched.
    if (observed->second.empty()) fileObserversByObservedURL_.erase(observed);

    for (const pf::URL& folder : folders) {
        const auto below = observedURLsByMonitoredURLs_.find(folder);
        if (below == observedURLsByMonitoredURLs_.end()) continue;
        // Each listed folder was counted once in addRegistration, so one decrement per folder
        // keeps the counts balanced; at zero the item leaves the folder's map.
        if (const auto count = below->second.find(observedURL); count != below->second.end() && --count->second <= 0)
            below->second.erase(count);
        if (below->second.empty()) observedURLsByMonitoredURLs_.erase(below);
        // The folder's monitor goes only once no item below it is counted and nobody observes the
        // folder as an item.
        releaseMonitorIfUnobserved(folder);
    }
    releaseMonitorIfUnobserved(observedURL);
}

bool KTFileMonitoringManager::ensureMonitor(const pf::URL& monitoredURL) {
    // One monitor per reference URL: another observer of the item, or a folder shared by several
    // items, reuses it.
    if (fileMonitorsByMonitoredURL_.contains(monitoredURL)) return true;
    pf::Ref<KTFileMonitor> monitor = KTFileMonitor::makeWithURL(monitoredURL, internalQueue_);
    // A failed creation is reported to the caller, which then registers nothing for an item or
    // ends the folder walk.
    if (!monitor) return false;
    auto self = std::static_pointer_cast<KTFileMonitoringManager>(shared_from_this());
    // On the monitor's queue already: the observer is in place before any event is handled.
    monitor->addObserver(std::make_shared<MonitorObserver>(self, monitoredURL, monitor.get()));
    // The table owns the monitor; erasing the entry is what releases it.
    fileMonitorsByMonitoredURL_.emplace(monitoredURL, std::move(monitor));
    return true;
}

void KTFileMonitoringManager::releaseMonitorIfUnobserved(const pf::URL& monitoredURL) {
    // Kept while the item has observers of its own or, as a folder, still has counted items below
    // it.
    if (fileObserversByObservedURL_.contains(monitoredURL) || observedURLsByMonitoredURLs_.contains(monitoredURL))
        return;
    fileMonitorsByMonitoredURL_.erase(monitoredURL);  // ends its watch
}

// An event's monitor counts only if the entry for its URL holds that very object; a URL with no
// monitor answers false.
bool KTFileMonitoringManager::isCurrentMonitor(const pf::URL& monitoredURL, const KTFileMonitor* monitor) const {
    const auto found = fileMonitorsByMonitoredURL_.find(monitoredURL);
    return found != fileMonitorsByMonitoredURL_.end() && found->second.get() == monitor;
}

void KTFileMonitoringManager::forEachObserver(const pf::URL& monitoredURL, bool isRelatedURLsAllowed,
                                              const ObserverCall& call) const {
    // Collects observer and URL pairs before calling any of them, each holding a strong reference
    // to its observer through the calls. The item's own observers come first and are told with
    // monitoredURL itself.
    std::vector<std::pair<std::shared_ptr<KTFileObserver>, pf::URL>> visits;
    if (const auto own = fileObserversByObservedURL_.find(monitoredURL); own != fileObserversByObservedURL_.end()) {
        for (const auto& [observer, registration] : own->second)
            visits.emplace_back(observer, monitoredURL);
    }
    const auto below = observedURLsByMonitoredURLs_.find(monitoredURL);
    // For each item counted below this folder, only registrations whose folders list it are
    // visited, so a plain observer of the same item is skipped; each is told with its own item's
    // reference URL.
    if (isRelatedURLsAllowed && below != observedURLsByMonitoredURLs_.end()) {
        for (const auto& [observedURL, count] : below->second) {
            const auto observed = fileObserversByObservedURL_.find(observedURL);
            if (observed == fileObserversByObservedURL_.end()) continue;
            for (const auto& [observer, registration] : observed->second) {
                const std::vector<pf::URL>& folders = registration.folders;
                if (std::find(folders.begin(), folders.end(), monitoredURL) != folders.end())
                    visits.emplace_back(observer, observedURL);
            }
        }
    }
    for (const auto& [observer, observedURL] : visits) call(*observer, observedURL);
}

// The observed item's old path is rebuilt from the moved item's old path and the part of the
// observed item's current path below the moved item's new path. An item no longer below the
// moved one (it was moved out meanwhile) is not told.
void KTFileMonitoringManager::forwardMove(const pf::URL& monitoredURL, const pf::URL& from, const pf::URL& to) const {
    forEachObserver(monitoredURL, true, [&](KTFileObserver& observer, const pf::URL& observedURL) {
        // The observed item's present path, looked up through its reference.
        const std::optional<pf::URL> current = pf::FileReference::filePathURL(observedURL);
        // The moved item is the observed one: the old path as reported, the new path from the
        // lookup or else the reported one.
        if (observedURL == monitoredURL) {
            observer.didMoveFileAtURL(observedURL, from, current.value_or(to));
            return;
        }
        // An item whose path can't be found is not told.
        if (!current) return;
        const std::vector<std::string> currentComponents = pathComponents(current->path());
        const std::vector<std::string> toComponents = pathComponents(to.path());
        // The item must still lie under the new path, component by component; the size test also
        // keeps std::equal within currentComponents.
        if (currentComponents.size() < toComponents.size() ||
            !std::equal(toComponents.begin(), toComponents.end(), currentComponents.begin()))
            return;
        // With from "/A/Vendor", to "/A/Renamed" and current "/A/Renamed/Tool.app", the extra
        // component "Tool.app" is appended, giving "/A/Vendor/Tool.app". A slash is added only
        // when oldPath doesn't already end in one.
        std::string oldPath = from.path();
        for (std::size_t i = toComponents.size(); i < currentComponents.size(); ++i) {
            if (oldPath.empty() || oldPath.back() != '/') oldPath += '/';
            oldPath += currentComponents[i];
        }
        // The rebuilt old URL takes the directory flag of the current one.
        observer.didMoveFileAtURL(observedURL, pf::URL::fileURLWithPath(oldPath, current->hasDirectoryPath()),
                                  *current);
    });
}

// Only the item's own observers are told, with its reference URL; their registrations and any
// folder counts are left as they are.
void KTFileMonitoringManager::forwardInvalidation(const pf::URL& monitoredURL, const KTFileMonitor* monitor) {
    forEachObserver(monitoredURL, false, [](KTFileObserver& observer, const pf::URL& observedURL) {
        observer.didInvalidateObservationOfFileAtURL(observedURL);
    });
    // The watch is over for good; a later registration for the item makes a new monitor.
    if (isCurrentMonitor(monitoredURL, monitor)) fileMonitorsByMonitoredURL_.erase(monitoredURL);
}
