#pragma once

#include <functional>
#include <vector>

// Calls cancellation handlers in order from one asynchronous task on the global utility
// queue (never inside the cancellation manager's section). Thread rule: any thread.
void KTCallCancellationHandlers(std::vector<std::function<void()>> handlers);
