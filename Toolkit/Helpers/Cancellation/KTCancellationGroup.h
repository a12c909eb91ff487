#pragma once

#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "Platform/Foundation/Object.h"
#include "Toolkit/Helpers/Cancellation/KTCancellation.h"
#include "Toolkit/Helpers/MethodTable/KTMethodTarget.h"

class KTCancellationManager;
class KTReceptionist;

// A cancellation made of children. Policy 0: cancelled as soon as any child is cancelled;
// any other policy: cancelled once it has cancelled children and no uncancelled ones.
// Cancelling the group cancels every child, and a child added to a cancelled group is
// cancelled. It watches its children's "isCancelled" through a receptionist working in
// the manager's section. Like a token, "isCancelled" is observable, so groups nest.
// Thread rule: thread-safe; state is owned by the shared KTCancellationManager's section.
class KTCancellationGroup : public pf::Object, public KTCancellation, public KTMethodTarget {
    PF_DECLARE_CLASS(KTCancellationGroup)

public:
    static constexpr unsigned kPolicyAnyChild = 0;

    static pf::Ref<KTCancellationGroup> make(unsigned policy);

    unsigned policy() const { return policy_; }
    // The child must be an object (so that its "isCancelled" can be observed).
    void addChild(const std::shared_ptr<KTCancellation>& child);

    bool isCancelled() const override;
    void cancel() override;
    void addCancellationHandler(std::function<void()> handler) override;

    const KTMethodTable& methodTable() const override;

private:
    using Child = std::shared_ptr<KTCancellation>;

    explicit KTCancellationGroup(unsigned policy);
    pf::Ref<KTReceptionist> receptionist();

    // Inside the manager's section.
    void didChangeCancelledOfChild(const pf::Ref<pf::Object>& child, const pf::Value& newValue);
    void checkChildren();
    void cancelInSection();
    void cancelRemainingChildren();

    const unsigned policy_;
    const pf::Ref<KTCancellationManager> manager_;
    pf::Ref<KTReceptionist> receptionist_;  // made on first use

    // Manager's section.
    bool cancelled_ = false;
    bool suppressCheckChildren_ = false;
    std::vector<std::function<void()>> cancellationHandlers_;
    std::unordered_set<Child> cancelledChildren_;
    std::unordered_set<Child> nonCancelledChildren_;
};
