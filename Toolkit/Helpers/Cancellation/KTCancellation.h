#pragma once

#include <functional>

// Something that can be cancelled once, telling its handlers: what consumers of
// cancellable work accept. Implemented by KTCancellationToken and KTCancellationGroup.
// Thread rule: thread-safe.
class KTCancellation {
public:
    virtual ~KTCancellation() = default;

    virtual bool isCancelled() const = 0;
    virtual void cancel() = 0;
    // Called once after cancellation, on the global utility queue; at once (still
    // asynchronously) when already cancelled.
    virtual void addCancellationHandler(std::function<void()> handler) = 0;
};
