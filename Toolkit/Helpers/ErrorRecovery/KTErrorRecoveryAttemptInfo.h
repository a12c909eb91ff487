#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "Platform/Dispatch/DispatchGroup.h"
#include "Platform/Foundation/Error.h"

// The recovery of one presented error: the block that acts on the option the user chose,
// whether its alert is showing (launched) or was closed because recovery became
// unnecessary (cancelled), and a group that observers wait on until recovery is over.
//
// States: created (not launched) -> launched when its alert is shown -> not launched when an
// option is chosen, or cancelled when noNeedForRecoveryOfError() comes while launched (the
// cancellation block then closes the alert and no option is acted on). The awaiting group
// is entered at creation and left once: by noNeedForRecoveryOfError() or by destruction,
// whichever comes first; completion observers then run on the main queue.
//
// An info acts on the attempt info of the error's underlying error too (launched and
// cancelled follow this one's), so an error that overrides another recovers through it.
//
// Thread rule: used on the main queue (alerts); the flags are atomic and the group is
// thread-safe, so destruction and completion observers may happen on any thread.
class KTErrorRecoveryAttemptInfo : public pf::Object {
    PF_DECLARE_CLASS(KTErrorRecoveryAttemptInfo)

public:
    // The error presented and the index of the chosen option; returns the next error to
    // present, or null.
    using RecoveryAttemptBlock = std::function<pf::Ref<pf::Error>(const pf::Ref<pf::Error>& error, long index)>;
    using CancellationBlock = std::function<void(const pf::Ref<KTErrorRecoveryAttemptInfo>& info)>;

    static pf::Ref<KTErrorRecoveryAttemptInfo> recoveryAttemptInfoWithBlock(RecoveryAttemptBlock block);
    ~KTErrorRecoveryAttemptInfo() override;

    bool launched() const { return state_->launched; }
    bool cancelled() const { return state_->cancelled; }
    bool isCancelled() const { return cancelled(); }
    const RecoveryAttemptBlock& recoveryAttemptBlock() const { return recoveryAttemptBlock_; }
    CancellationBlock cancellationBlock() const;
    const pf::DispatchGroup& recoveryFinishAwaitingGroup() const { return group_; }

    // The alert of `error` is showing: marks this info and the underlying error's launched
    // and keeps the block that closes the alert.
    void startRecoveryOfError(const pf::Ref<pf::Error>& error, CancellationBlock cancellationBlock);
    // The user chose option `index` of `error`: no longer launched (here and on the
    // underlying error's info); the block's result, or without a block what the underlying
    // error's recovery yields for the same index. Not once cancelled.
    pf::Ref<pf::Error> finishRecoveryOfError(const pf::Ref<pf::Error>& error, long index);
    // Recovery is not needed any more: a launched attempt becomes cancelled (here and on the
    // underlying error's info) and its alert is closed through the cancellation block. In
    // every case the awaiting group is left (once).
    void noNeedForRecoveryOfError(const pf::Ref<pf::Error>& error);
    // Once the awaiting group has been left, `block` runs on the main queue with true when
    // the attempt was not cancelled.
    void notifyRecoveryCompletionWithBlock(std::function<void(bool)> block) const;

private:
    KTErrorRecoveryAttemptInfo() = default;

    struct State {
        std::atomic<bool> launched{false};
        std::atomic<bool> cancelled{false};
        std::atomic<bool> groupLeft{false};
    };
    void leaveGroupOnce();

    RecoveryAttemptBlock recoveryAttemptBlock_;
    mutable std::mutex mutex_;
    CancellationBlock cancellationBlock_;  // guarded by mutex_
    std::shared_ptr<State> state_ = std::make_shared<State>();
    pf::DispatchGroup group_;
};
