#pragma once

#include <functional>

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/URL.h"
#include "Toolkit/Helpers/FileMonitoring/KTFileObserver.h"

// A file observer that calls a block with an event's flags when they share a bit with its
// own; it hears nothing else. KTFileMonitoringManager returns one as a registration's token
// and unregisters it with its URL and recursion flag.
// Thread rule: immutable; the block runs wherever the observer is called (the manager's
// internal queue).
class KTBlockBasedFileObserver : public pf::Object, public KTFileObserver {
    PF_DECLARE_CLASS(KTBlockBasedFileObserver)

public:
    using Block = std::function<void(unsigned long flags)>;

    static pf::Ref<KTBlockBasedFileObserver> makeWithURL(const pf::URL& url, bool isRecursive, unsigned long flags,
                                                         Block block);

    const pf::URL& url() const { return url_; }
    bool isRecursive() const { return isRecursive_; }
    unsigned long flags() const { return flags_; }

    void didChangeWithFlags(unsigned long flags, const pf::URL& url) override;

private:
    KTBlockBasedFileObserver(const pf::URL& url, bool isRecursive, unsigned long flags, Block block);

    const pf::URL url_;
    const bool isRecursive_;
    const unsigned long flags_;
    const Block block_;
};
