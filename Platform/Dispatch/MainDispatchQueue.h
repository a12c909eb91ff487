#pragma once

#include "Platform/Dispatch/SerialDispatchQueue.h"

namespace pf {

// The serial queue bound to the main thread. It has no target: pending work wakes the main
// run loop (pf::RunLoop or a foreign loop through RunLoop's wake-up descriptor), which drains
// it on the main thread. Code on the main thread counts as running on this queue.
//
// Items may run the run loop (or a modal loop) themselves: a nested drain runs the items
// that wait meanwhile, each item being settled before it runs.
//
// Thread rule: thread-safe; drainOnMainThread only on the main thread.
class MainDispatchQueue : public SerialDispatchQueue {
public:
    MainDispatchQueue();

    // Runs up to `limit` waiting items; true when items remain (the run loop is woken again).
    bool drainOnMainThread(std::size_t limit);

protected:
    void scheduleDrain() override;
    bool tryAcquireInline(bool) override { return false; }
    bool isBoundToCallingThread() const override;
    bool settlesEachItemBeforeRunning() const override { return true; }
};

}  // namespace pf
