/*
 * Moves the handlers into one task on the global utility queue, and dispatches nothing when the
 * list is empty.
 */
#include "Toolkit/Helpers/Cancellation/KTCancellationHandlers.h"

#include "Platform/Dispatch/DispatchQueue.h"

void KTCallCancellationHandlers(std::vector<std::function<void()>> handlers) {
    if (handlers.empty()) return;
    pf::DispatchQueue::global(pf::DispatchQoS::utility)->async([handlers = std::move(handlers)] {
        for (const auto& handler : handlers) handler();
    });
}
