#pragma once

#include "Platform/Dispatch/DispatchQueue.h"

#include <string>

// The toolkit's queue builders. Thread rule: thread-safe free functions.

// A queue labelled "com.brevik." followed by `name`, serial or concurrent, of the given QoS
// class. Without a target queue it targets the global queue of the matching priority:
// background for 9, utility (low) for 17, user-initiated (high) for 25 and 33, default otherwise.
pf::DispatchQueueRef KTBuildDispatchQueue(const std::string& name, pf::DispatchQoS qos,
                                          pf::DispatchQueueRef targetQueue, bool concurrent);

// A serial queue of utility QoS labelled "com.brevik." + name + ".internal-queue": the queue
// to which a stateful object confines its mutable state.
pf::DispatchQueueRef KTBuildInternalDispatchQueue(const std::string& name);

// Runs `block` asynchronously on the main queue.
void KTInteractWithUI(pf::DispatchWork block);
