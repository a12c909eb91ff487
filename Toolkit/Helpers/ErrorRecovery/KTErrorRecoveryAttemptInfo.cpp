/*
 * Tracks one recoverable error's presentation. It holds the recovery block, flags shared with its
 * observers, and a dispatch group entered at creation and left exactly once. startRecoveryOfError
 * marks the presentation as launched and stores a cancellation block. finishRecoveryOfError runs
 * the recovery block, or defers to the underlying error's recovery when there is no block.
 * noNeedForRecoveryOfError cancels a launched presentation and leaves the group. The launched and
 * cancelled flags are copied to the underlying error's info, so both errors of an override agree.
 * Completion observers are queued on the main queue and run once the group is left.
 */
#include "Toolkit/Helpers/ErrorRecovery/KTErrorRecoveryAttemptInfo.h"

#include "Platform/Dispatch/DispatchQueue.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/Helpers/ErrorRecovery/KTErrorRecovery.h"

PF_DEFINE_CLASS(KTErrorRecoveryAttemptInfo, pf::Object)

namespace {

// Reaches the attempt info of the error's underlying error, if any.
pf::Ref<KTErrorRecoveryAttemptInfo> underlyingInfo(const pf::Ref<pf::Error>& error) {
    return error ? kt_recoveryAttemptInfo(error->underlyingError()) : nullptr;
}

}  // namespace

pf::Ref<KTErrorRecoveryAttemptInfo> KTErrorRecoveryAttemptInfo::recoveryAttemptInfoWithBlock(RecoveryAttemptBlock block) {
    auto info = pf::make<KTErrorRecoveryAttemptInfo>();
    info->recoveryAttemptBlock_ = std::move(block);
    // The group is entered once here and left once, either by noNeedForRecoveryOfError or by the
    // destructor, which is what releases completion observers.
    info->group_.enter();
    return info;
}

// Leaving here means observers still fire for an info that is destroyed without ever being
// resolved.
KTErrorRecoveryAttemptInfo::~KTErrorRecoveryAttemptInfo() { leaveGroupOnce(); }

void KTErrorRecoveryAttemptInfo::leaveGroupOnce() {
    // The shared flag makes a second leave a no-op, for example noNeedForRecoveryOfError followed
    // by the destructor.
    if (!state_->groupLeft.exchange(true)) group_.leave();
}

KTErrorRecoveryAttemptInfo::CancellationBlock KTErrorRecoveryAttemptInfo::cancellationBlock() const {
    std::lock_guard lock(mutex_);
    return cancellationBlock_;
}

void KTErrorRecoveryAttemptInfo::startRecoveryOfError(const pf::Ref<pf::Error>& error, CancellationBlock cancellationBlock) {
    // Launched is set on both this info and the underlying one before the cancellation block is
    // stored.
    state_->launched = true;
    if (auto underlying = underlyingInfo(error)) underlying->state_->launched = true;
    std::lock_guard lock(mutex_);
    cancellationBlock_ = std::move(cancellationBlock);
}

pf::Ref<pf::Error> KTErrorRecoveryAttemptInfo::finishRecoveryOfError(const pf::Ref<pf::Error>& error, long index) {
    // Finishing is not allowed after the presentation was cancelled.
    KT_PARAMETER_ASSERT_TEXT(!isCancelled(), "![self isCancelled]");
    state_->launched = false;
    if (auto underlying = underlyingInfo(error)) underlying->state_->launched = false;
    // With no block, the chosen index goes to the underlying error's recovery; with neither a
    // block nor an underlying error, the result is null.
    if (recoveryAttemptBlock_) return recoveryAttemptBlock_(error, index);
    const pf::Ref<pf::Error> underlyingError = error ? error->underlyingError() : nullptr;
    return underlyingError ? kt_recoverWithIndexOfOption(underlyingError, index) : nullptr;
}

void KTErrorRecoveryAttemptInfo::noNeedForRecoveryOfError(const pf::Ref<pf::Error>& error) {
    // Clearing launched atomically means only one caller sees it set, so the cancellation block
    // runs at most once.
    if (state_->launched.exchange(false)) {
        state_->cancelled = true;
        if (auto underlying = underlyingInfo(error)) {
            underlying->state_->launched = false;
            underlying->state_->cancelled = true;
        }
        // The block is copied under the lock and called after it is released, so the block may
        // call back into this info without locking mutex_ twice.
        if (CancellationBlock block = cancellationBlock()) {
            block(std::static_pointer_cast<KTErrorRecoveryAttemptInfo>(shared_from_this()));
        }
    }
    leaveGroupOnce();
}

void KTErrorRecoveryAttemptInfo::notifyRecoveryCompletionWithBlock(std::function<void(bool)> block) const {
    // The state outlives the info: observers often fire because the info was destroyed.
    group_.notify(pf::DispatchQueue::main(),
                  [state = state_, block = std::move(block)] { block(!state->cancelled); });
}
