/*
 * Builds errors that carry recovery texts and, optionally, a KTErrorRecoveryAttemptInfo under
 * KTErrorRecoveryAttemptInfoKey, and forwards recovery calls to that info. New errors are made
 * from a user info dictionary that the three text keys overwrite. kt_overrideWithError wraps an
 * error in a new one whose chosen option is mapped and passed back to the wrapped error's
 * recovery. It also links completion, so that when the wrapped error finishes, the new one is told
 * it needs no recovery. The forwarding calls assert that an attempt info is present, while the
 * flag queries just return false without one.
 */
#include "Toolkit/Helpers/ErrorRecovery/KTErrorRecovery.h"

#include "Toolkit/FoundationExtensions/KTAssert.h"

namespace {

// The description, suggestion and options replace any values the caller's user info already had
// for those keys.
pf::Dictionary withTexts(pf::Dictionary userInfo, std::string_view description, std::string_view suggestion,
                         pf::Array options) {
    userInfo.set(pf::ErrorKey::LocalizedDescription, description);
    userInfo.set(pf::ErrorKey::LocalizedRecoverySuggestion, suggestion);
    userInfo.set(pf::ErrorKey::LocalizedRecoveryOptions, std::move(options));
    return userInfo;
}

// Asserts with the given text when the error, or its user info, has no attempt info.
pf::Ref<KTErrorRecoveryAttemptInfo> requiredAttemptInfo(const pf::Ref<pf::Error>& error) {
    pf::Ref<KTErrorRecoveryAttemptInfo> info = kt_recoveryAttemptInfo(error);
    KT_PARAMETER_ASSERT_TEXT(info != nullptr, "nil != self.recoveryAttemptInfo");
    return info;
}

}  // namespace

// No attempt info is added, so the forwarding recovery calls assert on this error.
pf::Ref<pf::Error> kt_errorWithRecoveryOption(std::string domain, std::int64_t code, std::string_view description,
                                              std::string_view recoverySuggestion, std::string_view option,
                                              pf::Dictionary userInfo) {
    return pf::Error::make(std::move(domain), code,
                           withTexts(std::move(userInfo), description, recoverySuggestion, pf::Array{option}));
}

pf::Ref<pf::Error> kt_errorWithRecoveryOptions(std::string domain, std::int64_t code, std::string_view description,
                                               std::string_view recoverySuggestion, pf::Array options,
                                               pf::Dictionary userInfo,
                                               KTErrorRecoveryAttemptInfo::RecoveryAttemptBlock block) {
    pf::Dictionary info = withTexts(std::move(userInfo), description, recoverySuggestion, std::move(options));
    info.set(KTErrorRecoveryAttemptInfoKey, KTErrorRecoveryAttemptInfo::recoveryAttemptInfoWithBlock(std::move(block)));
    return pf::Error::make(std::move(domain), code, std::move(info));
}

// Domain, code and the rest of the user info are kept; only the attempt info entry is replaced.
pf::Ref<pf::Error> kt_errorWithRecoveryAttemptBlock(const pf::Ref<pf::Error>& error,
                                                    KTErrorRecoveryAttemptInfo::RecoveryAttemptBlock block) {
    pf::Dictionary info = error->userInfo();
    info.set(KTErrorRecoveryAttemptInfoKey, KTErrorRecoveryAttemptInfo::recoveryAttemptInfoWithBlock(std::move(block)));
    return pf::Error::make(error->domain(), error->code(), std::move(info));
}

pf::Ref<pf::Error> kt_overrideWithError(const pf::Ref<pf::Error>& error, std::string domain, std::int64_t code,
                                        std::string_view description, std::string_view recoverySuggestion,
                                        pf::Array options, pf::Dictionary userInfo, KTErrorOptionIndexBlock indexBlock) {
    // The wrapped error becomes the new error's underlying error, which the attempt info uses to
    // reach the wrapped error's info.
    userInfo.set(pf::ErrorKey::UnderlyingError, error);
    // The block holds the overridden error, which the new one holds anyway as its
    // underlying error; nothing there refers back to the new error.
    auto recover = [error, indexBlock = std::move(indexBlock)](const pf::Ref<pf::Error>& overriding, long index) {
        // Without an index block the index is passed through unchanged, so option 2 of the new
        // error recovers option 2 of the wrapped one.
        const long mapped = indexBlock ? indexBlock(overriding, index) : index;
        // The wrapped error must have its own attempt info; otherwise this call asserts.
        return kt_recoverWithIndexOfOption(error, mapped);
    };
    pf::Ref<pf::Error> overriding = kt_errorWithRecoveryOptions(std::move(domain), code, description, recoverySuggestion,
                                                                std::move(options), std::move(userInfo), std::move(recover));
    // Completion is linked only when the wrapped error can report it, because the notify call
    // asserts without an attempt info.
    if (kt_recoveryAttemptInfo(error)) {
        // Weak: the overridden error's observers live as long as it does, and it lives as
        // long as the new error.
        kt_notifyRecoveryCompletionWithBlock(error, [weak = pf::WeakRef<pf::Error>(overriding)](bool) {
            // The completion result is ignored; when the new error still exists it is released
            // from recovery, which also fires its own completion observers.
            if (pf::Ref<pf::Error> strong = weak.lock()) kt_noNeedForRecovery(strong);
        });
    }
    return overriding;
}

pf::Ref<KTErrorRecoveryAttemptInfo> kt_recoveryAttemptInfo(const pf::Ref<pf::Error>& error) {
    if (!error) return nullptr;
    // A null error, or one without the key, gives null.
    return error->userInfo()[KTErrorRecoveryAttemptInfoKey].objectAs<KTErrorRecoveryAttemptInfo>();
}

pf::Ref<pf::Error> kt_recoverWithIndexOfOption(const pf::Ref<pf::Error>& error, long index) {
    return requiredAttemptInfo(error)->finishRecoveryOfError(error, index);
}

void kt_noNeedForRecovery(const pf::Ref<pf::Error>& error) { requiredAttemptInfo(error)->noNeedForRecoveryOfError(error); }

void kt_notifyRecoveryCompletionWithBlock(const pf::Ref<pf::Error>& error, std::function<void(bool)> block) {
    requiredAttemptInfo(error)->notifyRecoveryCompletionWithBlock(std::move(block));
}

bool kt_isPresentationLaunched(const pf::Ref<pf::Error>& error) {
    const auto info = kt_recoveryAttemptInfo(error);
    // Both flag queries read the attempt info and report false when there is none.
    return info && info->launched();
}

bool kt_isPresentationCancelled(const pf::Ref<pf::Error>& error) {
    const auto info = kt_recoveryAttemptInfo(error);
    return info && info->cancelled();
}
