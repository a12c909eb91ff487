#pragma once

#include <cstdint>
#include <string_view>

#include "Platform/Foundation/Error.h"

// The framework's error catalogue: one domain, negative codes, user-info keys of its own.
// Each factory gives its error the user-facing texts (description, recovery suggestion,
// recovery options) looked up through AFXQuorixInterfaceLocalizedString, an accessibility
// identifier for the alert where the catalogue names one, and writes its log line (at error
// level unless noted) when the error is made. Errors of other domains (URL loading, POSIX,
// JSON, …) pass through unchanged.
// Thread rule: stateless free functions; the errors they make are immutable.

inline constexpr std::string_view AFXDefaultErrorDomain = "com.quorix.default-error-domain";

// Codes of AFXDefaultErrorDomain.
inline constexpr std::int64_t AFXErrorCodeNetwork = -401001;
inline constexpr std::int64_t AFXErrorCodeMissingService = -401002;
inline constexpr std::int64_t AFXErrorCodeMissingObject = -401003;
inline constexpr std::int64_t AFXErrorCodeCancelled = -401005;
inline constexpr std::int64_t AFXErrorCodeSystemIntegrityViolated = -401010;
inline constexpr std::int64_t AFXErrorCodeFailedInstallOfAgent = -401011;
inline constexpr std::int64_t AFXErrorCodeFailedDiskOperation = -401012;
inline constexpr std::int64_t AFXErrorCodeEndpointsManifestIsCorrupted = -401013;
inline constexpr std::int64_t AFXErrorCodeMissingDesktopClient = -401014;
inline constexpr std::int64_t AFXErrorCodeBrokenDesktopClient = -401015;  // corrupted or outdated
// The messaging layer's: a request named a report stream the service does not know (the
// stream was lost while its connection lived), and a connection lost while it was set up.
inline constexpr std::int64_t AFXErrorCodeReportStreamNotRegistered = -401051;
inline constexpr std::int64_t AFXErrorCodeInterprocessConnectionLost = -401052;
inline constexpr std::int64_t AFXErrorCodeDidFailToUnpackApp = -401041;
inline constexpr std::int64_t AFXErrorCodeAppSignatureCheckFailed = -401042;
inline constexpr std::int64_t AFXErrorCodeInvalidQuorixIDOfVendorApp = -401043;
inline constexpr std::int64_t AFXErrorCodeIncompatibleAppMinOSVersion = -401044;
inline constexpr std::int64_t AFXErrorCodeTeaserAppProvidedInconsistentData = -401045;
inline constexpr std::int64_t AFXErrorCodeIncompatibleInternalOSVersion = -401046;
inline constexpr std::int64_t AFXErrorCodeCustomerBadRequest = -401081;
inline constexpr std::int64_t AFXErrorCodeCustomerInvalidToken = -401082;
inline constexpr std::int64_t AFXErrorCodeCustomerForbidden = -401083;
inline constexpr std::int64_t AFXErrorCodeCustomerFailedDependency = -401084;
inline constexpr std::int64_t AFXErrorCodeCustomerPaymentRequired = -401085;
inline constexpr std::int64_t AFXErrorCodeCustomerConflict = -401088;
inline constexpr std::int64_t AFXErrorCodeNoTeaserInstallResource = -401101;
inline constexpr std::int64_t AFXErrorCodeNoVendorInstallResource = -401102;
inline constexpr std::int64_t AFXErrorCodeNoSuchAppInStoreToPresent = -401103;
inline constexpr std::int64_t AFXErrorCodeNoInternalUpdate = -401104;
inline constexpr std::int64_t AFXErrorCodeNoAppInstanceToLaunch = -401105;
inline constexpr std::int64_t AFXErrorCodeNoAppInStoreToLaunch = -401106;
inline constexpr std::int64_t AFXErrorCodeFailedToSaveResourceOnDisk = -401107;
inline constexpr std::int64_t AFXErrorCodeMissingBucketToSaveUsageReport = -401108;
inline constexpr std::int64_t AFXErrorCodeDidFailToInstallVendorAppForUnknownReason = -401109;
inline constexpr std::int64_t AFXErrorCodeHTTPBadRequest = -401400;  // HTTP 400 and 401
inline constexpr std::int64_t AFXErrorCodeHTTPPaymentRequired = -401402;
inline constexpr std::int64_t AFXErrorCodeHTTPForbidden = -401403;
inline constexpr std::int64_t AFXErrorCodeHTTPNotFound = -401404;
inline constexpr std::int64_t AFXErrorCodeHTTPConflict = -401409;
inline constexpr std::int64_t AFXErrorCodeHTTPGone = -401410;  // no factory; a client error
inline constexpr std::int64_t AFXErrorCodeHTTPFailedDependency = -401424;
inline constexpr std::int64_t AFXErrorCodeServer = -401500;
inline constexpr std::int64_t AFXErrorCodeServerResponseParsing = -401540;

// User-info keys.
inline constexpr std::string_view AFXErrorObjectKindKey = "object kind";
inline constexpr std::string_view AFXErrorActionKey = "action";
inline constexpr std::string_view AFXErrorOperationKey = "operation";
inline constexpr std::string_view AFXErrorServiceNameKey = "serviceName";
inline constexpr std::string_view AFXErrorProposeKey = "propose";
inline constexpr std::string_view AFXErrorEnvironmentIDKey = "environmentID";
// True on errors forced by the response-interpretation override.
inline constexpr std::string_view AFXErrorFakeKey = "fake";
// Reserved by the catalogue; no factory sets it.
inline constexpr std::string_view AFXDefaultErrorUserInfoRecoveryOptionIndexURLsKey = "UserInfoRecoveryOptionIndexURLs";

// Accessibility identifiers of the catalogue's alerts.
inline constexpr std::string_view AFXErrorAccessibilityIdentifierSystemIntegrityViolated = "error.system-integrity-violated";
inline constexpr std::string_view AFXErrorAccessibilityIdentifierBadNetwork = "error.bad-network";
inline constexpr std::string_view AFXErrorAccessibilityIdentifierServerError = "error.server-error";
inline constexpr std::string_view AFXErrorAccessibilityIdentifierIncorrectCredentials = "error.incorrect-credentials";
inline constexpr std::string_view AFXErrorAccessibilityIdentifierVendorAppFailedToLaunch = "error.vendor-app-failed-to-launch";
inline constexpr std::string_view AFXErrorAccessibilityIdentifierVendorAppLaunchCancelled = "error.vendor-app-launch-cancelled";

// -401005, no user info.
pf::Ref<pf::Error> afx_cancel();

// -401010: this program may run only beside an installed desktop client. Names the running
// program (its bundle's display name) in the texts, "action", the accessibility identifier
// and the underlying error. Options "Learn More…" (opens the desktop client's download
// page) and "Quit"; either ends the program with status 0.
pf::Ref<pf::Error> afx_makeSystemIntegrityViolatedOnAction(std::string_view action, const pf::Ref<pf::Error>& underlyingError);

// -401014 / -401015 / -401015: the desktop client is missing, broken or outdated. The first
// option opens the desktop client's download page; the second does nothing.
pf::Ref<pf::Error> afx_missingDesktopClient();
pf::Ref<pf::Error> afx_corruptedDesktopClient();
pf::Ref<pf::Error> afx_oldDesktopClient();

// -401011 with "operation" and the underlying error. Logs the agent, operation and error.
pf::Ref<pf::Error> afx_makeFailedInstallOfAgentNamed(std::string_view agentName, std::string_view operation,
                                                     const pf::Ref<pf::Error>& underlyingError);

// -401001, the "bad network" alert, over the network error: software on this computer cut
// the connection / not connected / anything else (the last one is logged).
pf::Ref<pf::Error> afx_makeSoftwareBlocksNetworkErrorWithUnderlyingError(const pf::Ref<pf::Error>& underlyingError);
pf::Ref<pf::Error> afx_makeNetworkErrorWithUnderlyingError(const pf::Ref<pf::Error>& underlyingError);
pf::Ref<pf::Error> afx_makeUnknownNetworkErrorWithUnderlyingError(const pf::Ref<pf::Error>& underlyingError);

// -401002 with "serviceName" and "propose" (what the service was needed for). Logged.
pf::Ref<pf::Error> afx_makeErrorOfMissingServiceNamed(std::string_view serviceName, std::string_view propose);

// An object the framework needed was not there: code -401003 with the kind under
// "object kind". Logs "Object <kind> is missing" at info level when it is made.
pf::Ref<pf::Error> afx_makeErrorOfMissingObjectOfKind(std::string_view kind);

// -401013, no user info (the key is not recorded).
pf::Ref<pf::Error> afx_endpoinstManifestIsCorruptedWithKey(std::string_view key);

// -401012 with its texts and the underlying error. Logged.
pf::Ref<pf::Error> afx_makeFailedDiskOperation(std::string_view operation, const pf::Ref<pf::Error>& underlyingError);

// -401500 / -401540, the "server error" alert, with the underlying error. Logged.
pf::Ref<pf::Error> afx_makeServerErrorOnOperation(std::string_view operation, const pf::Ref<pf::Error>& underlyingError);
pf::Ref<pf::Error> afx_makeServerResponseParsingErrorOnOperation(std::string_view operation,
                                                                 const pf::Ref<pf::Error>& underlyingError);

// -401041, no user info.
pf::Ref<pf::Error> afx_didFailToUnpackApp();
// -401042 with its texts and the underlying error.
pf::Ref<pf::Error> afx_appSignatureCheckFailedWithError(const pf::Ref<pf::Error>& underlyingError);
// -401043, no user info.
pf::Ref<pf::Error> afx_invalidQuorixIDOfVendorApp();
// -401044: the app needs a newer system than the current one; both versions are in the
// description.
pf::Ref<pf::Error> afx_incompatibleAppMinOSVersion(std::string_view minimumOSVersion, std::string_view currentOSVersion);
// The same for an app version: any object with a "minOSVersion" string property (asking
// another object is a programming error).
pf::Ref<pf::Error> afx_incompatibleAppVersion(const pf::Object& appVersion, std::string_view currentOSVersion);
// -401045, no user info.
pf::Ref<pf::Error> afx_teaserAppProvidedInconsistentData();
// -401046, no user info (the versions are not recorded).
pf::Ref<pf::Error> afx_incompatibleInternalOSVersion(std::string_view requiredOSVersion, std::string_view currentOSVersion);

// -401101, -401102, -401104 to -401107: no user info.
pf::Ref<pf::Error> afx_noTeaserInstallResource();
pf::Ref<pf::Error> afx_noVendorInstallResource();
pf::Ref<pf::Error> afx_noInternalUpdate();
pf::Ref<pf::Error> afx_noAppInstanceToLaunch();
pf::Ref<pf::Error> afx_noAppInStoreToLaunch();
pf::Ref<pf::Error> afx_failedToSaveResourceOnDisk();
// -401103: the app is gone from the store; its alias may be removed.
pf::Ref<pf::Error> afx_noSuchAppInStoreToPresent();
// -401108 with "environmentID", the ID's description.
pf::Ref<pf::Error> afx_missingBucketToSaveUsageReportForEnvironmnetID(const pf::Value& environmentID);

// The vendor app's installation failed without a reason of its own: code -401109, no user info.
pf::Ref<pf::Error> afx_didFailToInstallVendorAppForUnknownReason();
// Relaunching a vendor app is never a failure the user is told of: both give no error.
pf::Ref<pf::Error> afx_makeRelaunchErrorOfVendorApp(const pf::Ref<pf::Object>& vendorApp,
                                                    const pf::Ref<pf::Error>& underlyingError);
pf::Ref<pf::Error> afx_makeRelaunchErrorOfVendorApp(const pf::Ref<pf::Object>& vendorApp, bool becauseSignInCancelled);

// Predicates; false for errors of other domains (and for null) unless stated.
// -401005, or the URL-loading domain's "cancelled" (-999).
bool afx_isCancelled(const pf::Ref<pf::Error>& error);
bool afx_isMissingService(const pf::Ref<pf::Error>& error);
bool afx_isMissingObject(const pf::Ref<pf::Error>& error);
bool afx_isInvalidToken(const pf::Ref<pf::Error>& error);
// -401400, -401402, -401403, -401404, -401409, -401410, -401424.
bool afx_isHTTPClientError(const pf::Ref<pf::Error>& error);
// An HTTP client error or its customer form (-401081 to -401085, -401088).
bool afx_isCustomerError(const pf::Ref<pf::Error>& error);
// The errors whose texts are meant for the user's eyes.
bool afx_isUserPresentableError(const pf::Ref<pf::Error>& error);
