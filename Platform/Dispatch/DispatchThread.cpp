/*
 * Builds a signal mask of everything except the synchronous fault signals. The mask is applied
 * either to the calling thread or, through startDispatchThread, to a new named thread: the creator
 * blocks the set around creating it and then restores its own mask.
 */
#include "Platform/Dispatch/DispatchThread.h"

#include <pthread.h>
#include <signal.h>

#include <string>

namespace pf {

namespace {

sigset_t asynchronousSignals() {
    sigset_t set;
    sigfillset(&set);
    for (int synchronous : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) {
        sigdelset(&set, synchronous);
    }
    return set;
}

}  // namespace

void blockAsynchronousSignals() {
    const sigset_t set = asynchronousSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::thread startDispatchThread(const char* name, std::function<void()> body) {
    // A new thread inherits the creator's mask: block while creating, then restore ours.
    const sigset_t set = asynchronousSignals();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &set, &previous);
    std::thread thread;
    try {
        thread = std::thread([threadName = std::string(name), body = std::move(body)] {
            // Linux takes at most 15 characters for a thread name, so longer names are cut to fit.
            pthread_setname_np(pthread_self(), threadName.substr(0, 15).c_str());
            body();
        });
    } catch (...) {
        // Restores the creator's mask even when thread creation throws.
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
}

}  // namespace pf
