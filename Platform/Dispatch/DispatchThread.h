#pragma once

#include <functional>
#include <thread>

namespace pf {

// Starts a thread of the dispatch layer (pool worker, source manager). The thread blocks every
// asynchronous signal, so process-directed signals reach the signal sources (through the
// source manager's signalfd) or the program's own threads, never a worker.
std::thread startDispatchThread(const char* name, std::function<void()> body);

// Blocks every asynchronous signal in the calling thread. Synchronous signals (faults, abort,
// traps) stay deliverable.
void blockAsynchronousSignals();

}  // namespace pf
