#pragma once

#include <functional>
#include <vector>

#include "Platform/Foundation/Object.h"
#include "Toolkit/Helpers/Cancellation/KTCancellation.h"

class KTCancellationManager;

// A cancellation that is cancelled once, by cancel(), and then calls its handlers in the
// order they were added, together in one task on the global utility queue. "isCancelled"
// is observable with key-value observing (observers are told inside the manager's section).
// Thread rule: thread-safe; state is owned by the shared KTCancellationManager's section.
class KTCancellationToken : public pf::Object, public KTCancellation {
    PF_DECLARE_CLASS(KTCancellationToken)

public:
    static pf::Ref<KTCancellationToken> make();

    bool isCancelled() const override;
    void cancel() override;
    void addCancellationHandler(std::function<void()> handler) override;

    const pf::Ref<KTCancellationManager>& manager() const { return manager_; }

private:
    KTCancellationToken();

    const pf::Ref<KTCancellationManager> manager_;
    bool cancelled_ = false;                              // manager's section
    std::vector<std::function<void()>> cancellationHandlers_;  // manager's section
};
