/*
 * Opens a vnode watch on one file-system item and turns its events into observer calls. Creation
 * resolves the item by file reference, gets a descriptor that is checked to be that same item, and
 * attaches a dispatch vnode source whose handlers hold the monitor only weakly. Events run on the
 * internal queue: they update the path after renames, copy the observers under the mutex, and
 * queue one delivery per observer on a serial delivery queue. A delete or revoke takes the source
 * out and cancels it, and its cancel handler releases the file reference and queues one
 * invalidation per observer behind the earlier deliveries.
 */
#include "Toolkit/Helpers/FileMonitoring/KTFileMonitor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "Platform/Foundation/Format.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"

PF_DEFINE_CLASS(KTFileMonitor, pf::Object, )

namespace {

// A descriptor for event notification only: the reference's own, or one opened at its
// path when the reference holds none (beyond the descriptor budget). -1 when the item at
// the path is not the referenced one any more.
int notificationDescriptor(const pf::FileReference& reference, const std::string& path, bool& owned) {
    // `owned` starts false, so the caller never closes the reference's own descriptor.
    owned = false;
    if (reference.descriptor() >= 0) return reference.descriptor();
    // O_PATH only names the item, with no read access. The fstat device and inode comparison
    // rejects a different item that now sits at the same path.
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_dev != reference.device() || info.st_ino != reference.inode()) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    owned = true;
    return fd;
}

}  // namespace

pf::Ref<KTFileMonitor> KTFileMonitor::makeWithURL(const pf::URL& url) {
    return makeWithURL(url, KTBuildInternalDispatchQueue(pf::format("file-manager-%@", url.lastPathComponent())));
}

pf::Ref<KTFileMonitor> KTFileMonitor::makeWithURL(const pf::URL& url, pf::DispatchQueueRef internalQueue) {
    pf::Ref<pf::FileReference> reference = pf::FileReference::forURL(url);
    if (!reference) return nullptr;
    const std::optional<std::string> path = reference->path();
    if (!path) return nullptr;
    bool owned = false;
    const int fd = notificationDescriptor(*reference, *path, owned);
    if (fd < 0) return nullptr;
    std::shared_ptr<pf::DispatchVnodeSource> source =
        pf::DispatchVnodeSource::create(fd, pf::VnodeEvent::all, internalQueue);  // keeps a duplicate
    // Only a descriptor opened here is closed; the reference's own descriptor stays with the
    // reference.
    if (owned) ::close(fd);
    if (!source) return nullptr;

    auto monitor = pf::make<KTFileMonitor>(reference, pf::URL::fileURLWithPath(*path, reference->isDirectory()),
                                           std::move(internalQueue), source);
    const pf::WeakRef<KTFileMonitor> weakMonitor = monitor;
    // The handlers capture weak references: the monitor holds the source, and the source holds its
    // handlers, so strong captures would keep both alive for ever.
    source->setEventHandler([weakMonitor, weakSource = std::weak_ptr<pf::DispatchVnodeSource>(source)] {
        const auto self = weakMonitor.lock();
        // The source may already be gone when a late event arrives, so both locks must succeed
        // before the data flags are read.
        const auto source = weakSource.lock();
        if (self && source) self->handleEventWithFlags(static_cast<unsigned long>(source->data()));
    });
    // The source closes its descriptor when it goes; the monitor only hears of the end.
    source->setCancelHandler([weakMonitor] {
        if (const auto self = weakMonitor.lock()) self->didCloseHandler();
    });
    // The handlers are set before `resume`, so no event can arrive without a handler.
    source->resume();
    return monitor;
}

KTFileMonitor::KTFileMonitor(pf::Ref<pf::FileReference> reference, pf::URL filePathURL,
                             pf::DispatchQueueRef internalQueue, std::shared_ptr<pf::DispatchVnodeSource> watcher)
    : fileReferenceURL_(reference->referenceURL()),
      internalQueue_(std::move(internalQueue)),
      deliveryQueue_(pf::DispatchQueue::makeSerial(internalQueue_->label() + ".observers", pf::DispatchQoS::utility,
                                                   pf::DispatchQueue::global(pf::DispatchQoS::utility))),
      reference_(std::move(reference)),
      filePathURL_(std::move(filePathURL)),
      watcher_(std::move(watcher)) {}

KTFileMonitor::~KTFileMonitor() {
    // The cancel handler's weak lock fails while the monitor is being destroyed, so observers hear
    // no invalidation here.
    if (watcher_) watcher_->cancel();
}

pf::URL KTFileMonitor::filePathURL() const {
    std::lock_guard lock(mutex_);
    return filePathURL_;
}

std::vector<std::shared_ptr<KTFileObserver>> KTFileMonitor::observers() const {
    std::lock_guard lock(mutex_);
    // A copy is returned, so callers iterate without holding the mutex.
    return {observers_.begin(), observers_.end()};
}

bool KTFileMonitor::isWatching() const {
    std::lock_guard lock(mutex_);
    return watcher_ != nullptr;
}

void KTFileMonitor::addObserver(std::shared_ptr<KTFileObserver> observer) {
    if (!observer) return;
    // Observers are kept in a set, so adding the same pointer twice stores it once, and removing
    // an absent one does nothing.
    onInternalQueue([observer](KTFileMonitor& self) { self.observers_.insert(observer); });
}

void KTFileMonitor::removeObserver(std::shared_ptr<KTFileObserver> observer) {
    onInternalQueue([observer](KTFileMonitor& self) { self.observers_.erase(observer); });
}

// Applied at once when called on the internal queue (the caller's block is the queue's
// current item, so nothing can be reordered), else queued behind what is there.
void KTFileMonitor::onInternalQueue(std::function<void(KTFileMonitor&)> change) {
    const auto apply = [change](KTFileMonitor& self) {
        std::lock_guard lock(self.mutex_);
        change(self);
    };
    if (internalQueue_->isCurrent()) {
        apply(*this);
        return;
    }
    // The captured strong pointer keeps the monitor alive until the queued change has run.
    internalQueue_->async([self = std::static_pointer_cast<KTFileMonitor>(shared_from_this()), apply] { apply(*self); });
}

void KTFileMonitor::handleEventWithFlags(unsigned long flags) {
    std::unique_lock lock(mutex_);
    const pf::URL oldPath = filePathURL_;
    const pf::Ref<pf::FileReference> reference = reference_;
    if ((flags & KTFileEventRename) != 0 && reference) {
        // The path lookup runs without the mutex, so readers of filePathURL() and observers() are
        // not held up by a file-system query.
        lock.unlock();
        const std::optional<std::string> path = reference->path();
        lock.lock();
        // When the path can't be resolved, the previous path is kept.
        if (path) filePathURL_ = pf::URL::fileURLWithPath(*path, reference->isDirectory());
    }
    const std::vector<std::shared_ptr<KTFileObserver>> observers(observers_.begin(), observers_.end());
    std::shared_ptr<pf::DispatchVnodeSource> ended;
    // Moving the source out makes isWatching() false at once, and a later event finds no source to
    // cancel again.
    if ((flags & (KTFileEventDelete | KTFileEventRevoke)) != 0) ended = std::move(watcher_);
    lock.unlock();

    const auto self = std::static_pointer_cast<const KTFileMonitor>(shared_from_this());
    for (const auto& observer : observers) {
        // `oldPath` was read before the rename update, so a move from `item` to `elsewhere/moved`
        // is delivered with `item` as its old path.
        deliveryQueue_->async([self, observer, flags, oldPath, reference] {
            self->deliver(observer, flags, oldPath, reference);
        });
    }
    // The cancellation handler (didCloseHandler) runs right after this event handler returns.
    if (ended) ended->cancel();
}

void KTFileMonitor::didCloseHandler() {
    std::unique_lock lock(mutex_);
    const pf::URL path = filePathURL_;
    const std::vector<std::shared_ptr<KTFileObserver>> observers(observers_.begin(), observers_.end());
    // Holding a deleted item keeps its storage, and an unmounted file system busy.
    pf::Ref<pf::FileReference> released = std::move(reference_);
    lock.unlock();
    for (const auto& observer : observers) {
        // Invalidations go on the same serial queue as the event deliveries, so an observer hears
        // the delete before the invalidation.
        deliveryQueue_->async([observer, path] { observer->didInvalidateObservationOfFileAtURL(path); });
    }
}

void KTFileMonitor::deliver(const std::shared_ptr<KTFileObserver>& observer, unsigned long flags,
                            const pf::URL& oldPath, const pf::Ref<pf::FileReference>& reference) const {
    // Observers always get the reference URL, which stays the same across renames; paths appear
    // only as the old and new arguments.
    const pf::URL& url = fileReferenceURL_;
    observer->didChangeWithFlags(flags, url);
    if (flags & KTFileEventDelete) observer->didDeleteFileAtURL(url, oldPath);
    if (flags & KTFileEventWrite) observer->didWriteToFileAtURL(url);
    if (flags & KTFileEventExtend) observer->didExtendFileAtURL(url);
    if (flags & KTFileEventAttributes) observer->didChangeAttributesOfFileAtURL(url);
    if (flags & KTFileEventLinkCount) observer->didChangeLinkCountOfFileAtURL(url);
    if (flags & KTFileEventRename) {
        // The destination is looked up at delivery time. Without a reference or a resolvable path
        // it falls back to filePathURL(), which handleEventWithFlags updated.
        std::optional<std::string> current = reference ? reference->path() : std::nullopt;
        const pf::URL to = current ? pf::URL::fileURLWithPath(*current, reference->isDirectory()) : filePathURL();
        observer->didMoveFileAtURL(url, oldPath, to);
    }
    if (flags & KTFileEventRevoke) observer->didRevokeFileAtURL(url);
}
