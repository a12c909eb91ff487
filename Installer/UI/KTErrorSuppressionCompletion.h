#pragma once

#include <functional>

#include "Platform/Foundation/Object.h"

// The callable an error's suppression check box reports to: stored in the check box's
// dictionary under KTErrorSuppressionButtonInfoCompletionKey, called with the check box's
// state (0 off, 1 on) when the alert closes.
// Thread rule: immutable; called on the main queue by the presentation controller.
class KTErrorSuppressionCompletion : public pf::Object {
    PF_DECLARE_CLASS(KTErrorSuppressionCompletion)

public:
    using Block = std::function<void(long state)>;

    static pf::Ref<KTErrorSuppressionCompletion> make(Block block);
    void operator()(long state) const {
        if (block_) block_(state);
    }

private:
    KTErrorSuppressionCompletion() = default;

    Block block_;
};
