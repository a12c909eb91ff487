/*
 * Builds block-based observers and filters each event by the observer's own flags before the block
 * runs.
 */
#include "Toolkit/Helpers/FileMonitoring/KTBlockBasedFileObserver.h"

#include <utility>

PF_DEFINE_CLASS(KTBlockBasedFileObserver, pf::Object, )

pf::Ref<KTBlockBasedFileObserver> KTBlockBasedFileObserver::makeWithURL(const pf::URL& url, bool isRecursive,
                                                                        unsigned long flags, Block block) {
    return pf::make<KTBlockBasedFileObserver>(url, isRecursive, flags, std::move(block));
}

KTBlockBasedFileObserver::KTBlockBasedFileObserver(const pf::URL& url, bool isRecursive, unsigned long flags,
                                                   Block block)
    : url_(url), isRecursive_(isRecursive), flags_(flags), block_(std::move(block)) {}

void KTBlockBasedFileObserver::didChangeWithFlags(unsigned long flags, const pf::URL& url) {
    (void)url;
    // For example, with flags_ set to write and rename, an extend-only event gives 0 and is
    // dropped. A write plus extend event passes, and the block receives the full event flags,
    // including extend.
    if ((flags & flags_) != 0 && block_) block_(flags);
}
