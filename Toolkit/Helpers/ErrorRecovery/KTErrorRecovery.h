#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Error.h"
#include "Toolkit/Helpers/ErrorRecovery/KTErrorRecoveryAttemptInfo.h"

// Errors that can be recovered from, and the user-info keys that tell the error alert how
// to show them. An error's recovery lives in the KTErrorRecoveryAttemptInfo its user info
// carries; the operations below reach it through the error.
// Thread rule: errors are immutable and may be shared; the recovery operations belong on
// the main queue like the attempt info they forward to.

// The alert window's accessibility identifier (string).
inline constexpr std::string_view KTErrorAccessibilityIdentifierKey = "KTErrorAccessibilityIdentifier";
// True: presenting does not bring the application to the front.
inline constexpr std::string_view KTErrorSuppressActivationKey = "KTErrorSuppressActivation";
// True: the first button loses its Return key equivalent.
inline constexpr std::string_view KTErrorDestructiveOptionsKey = "KTErrorDestructiveOptions";
// Unsigned number: the alert style.
inline constexpr std::string_view KTErrorAlertStyleKey = "KTErrorAlertStyle";
// Image: the alert icon.
inline constexpr std::string_view KTErrorAlertIconKey = "KTErrorAlertIcon";
// Dictionary configuring a "do not show again" check box, with the keys below.
inline constexpr std::string_view KTErrorSuppressionButtonInfoKey = "KTErrorSuppressionButtonInfo";
inline constexpr std::string_view KTErrorSuppressionButtonInfoShouldShowKey = "KTErrorSuppressionButtonInfoShouldShow";
inline constexpr std::string_view KTErrorSuppressionButtonInfoTitleKey = "KTErrorSuppressionButtonInfoTitle";
inline constexpr std::string_view KTErrorSuppressionButtonInfoInitialStateKey = "KTErrorSuppressionButtonInfoInitialState";
inline constexpr std::string_view KTErrorSuppressionButtonInfoCompletionKey = "KTErrorSuppressionButtonInfoCompletion";
// The error's KTErrorRecoveryAttemptInfo.
inline constexpr std::string_view KTErrorRecoveryAttemptInfoKey = "com.quorix.DesktopClient.error-recovery.Attempt-info";

// Maps the option chosen on an overriding error to an option of the error it overrides.
using KTErrorOptionIndexBlock = std::function<long(const pf::Ref<pf::Error>& error, long index)>;

// `userInfo` plus the description, the suggestion and `option` as the only recovery
// option; no attempt info.
pf::Ref<pf::Error> kt_errorWithRecoveryOption(std::string domain, std::int64_t code, std::string_view description,
                                              std::string_view recoverySuggestion, std::string_view option,
                                              pf::Dictionary userInfo = {});
// `userInfo` plus the description, the suggestion, the options and a new attempt info
// holding `block`.
pf::Ref<pf::Error> kt_errorWithRecoveryOptions(std::string domain, std::int64_t code, std::string_view description,
                                               std::string_view recoverySuggestion, pf::Array options,
                                               pf::Dictionary userInfo,
                                               KTErrorRecoveryAttemptInfo::RecoveryAttemptBlock block);
// A copy of `error` (domain, code, user info) with a new attempt info holding `block`,
// replacing any earlier one.
pf::Ref<pf::Error> kt_errorWithRecoveryAttemptBlock(const pf::Ref<pf::Error>& error,
                                                    KTErrorRecoveryAttemptInfo::RecoveryAttemptBlock block);
// A new error over `error` (its underlying error): choosing option i maps i through
// `indexBlock` (when given) and recovers `error` with the result, returning what that
// yields. When `error`'s recovery completes, the new error needs no recovery either.
pf::Ref<pf::Error> kt_overrideWithError(const pf::Ref<pf::Error>& error, std::string domain, std::int64_t code,
                                        std::string_view description, std::string_view recoverySuggestion,
                                        pf::Array options, pf::Dictionary userInfo,
                                        KTErrorOptionIndexBlock indexBlock = {});

// The attempt info of an error, or null.
pf::Ref<KTErrorRecoveryAttemptInfo> kt_recoveryAttemptInfo(const pf::Ref<pf::Error>& error);
// These three require an attempt info ("Invalid parameter not satisfying: nil != self.recoveryAttemptInfo").
pf::Ref<pf::Error> kt_recoverWithIndexOfOption(const pf::Ref<pf::Error>& error, long index);
void kt_noNeedForRecovery(const pf::Ref<pf::Error>& error);
void kt_notifyRecoveryCompletionWithBlock(const pf::Ref<pf::Error>& error, std::function<void(bool)> block);
// The attempt info's flags; false without one.
bool kt_isPresentationLaunched(const pf::Ref<pf::Error>& error);
bool kt_isPresentationCancelled(const pf::Ref<pf::Error>& error);
