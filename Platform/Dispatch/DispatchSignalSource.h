#pragma once

#include "Platform/Dispatch/DispatchSource.h"
#include "Platform/Dispatch/SourceManager.h"

namespace pf {

// Counts deliveries of one signal to the process; data() is the number of deliveries since the
// handler last ran. The source manager receives the signal through a signalfd, which only works
// while no thread can take the signal the ordinary way: create() blocks the signal in the
// calling thread (threads started later inherit that), and the dispatch layer's own threads
// block it already. Create signal sources on the main thread before starting other threads, or
// block the signal in those threads. The signal stays blocked after the source is gone.
//
// Thread rule: thread-safe (see DispatchSource).
class DispatchSignalSource : public DispatchSource {
public:
    // Stops the program for a signal that cannot be blocked or does not exist.
    static std::shared_ptr<DispatchSignalSource> create(int signo, DispatchQueueRef queue);
    ~DispatchSignalSource() override;

    int signalNumber() const { return signo_; }

protected:
    void startWatchingLocked() override;
    void stopWatchingLocked() override;

private:
    DispatchSignalSource(int signo, DispatchQueueRef queue);

    const int signo_;
    SourceManager::Id registration_ = 0;
};

}  // namespace pf
