/*
 * Builds the framework's catalogue of errors in AFXDefaultErrorDomain and tells which kind an
 * error is. Factories fill the user info through texts and withAccessibilityIdentifier: localized
 * description and suggestion, the underlying error and extra keys. Several factories also log. The
 * desktop-client and system-integrity errors carry recovery options whose handler calls
 * afx_openDesktopClientDownloadPage. The afx_is… predicates go through hasCode, so they match only
 * this domain's codes; afx_isCancelled also accepts a cancelled URL error.
 */
#include "SpecificTools/Errors/AFXErrors.h"

#include <cstdlib>
#include <string>

#include "Platform/Net/URLError.h"
#include "Platform/System/Bundle.h"
#include "SpecificTools/Errors/AFXDesktopClientDownloadPage.h"
#include "SpecificTools/Errors/AFXLocalizedString.h"
#include "Toolkit/FoundationExtensions/KTLog.h"
#include "Toolkit/Helpers/ErrorRecovery/KTErrorRecovery.h"

namespace {

// Every catalogue error gets AFXDefaultErrorDomain, which is what hasCode checks before it
// compares codes. The user info is empty unless given.
pf::Ref<pf::Error> catalogueError(std::int64_t code, pf::Dictionary userInfo = {}) {
    return pf::Error::make(std::string(AFXDefaultErrorDomain), code, std::move(userInfo));
}

// Every user-facing text, format strings included, passes through
// AFXQuorixInterfaceLocalizedString before it is stored or formatted.
std::string localized(std::string_view text) { return AFXQuorixInterfaceLocalizedString(text); }

// The description and suggestion, looked up, plus the underlying error when there is one.
pf::Dictionary texts(std::string_view description, std::string_view suggestion,
                     const pf::Ref<pf::Error>& underlyingError = nullptr) {
    pf::Dictionary userInfo{{pf::ErrorKey::LocalizedDescription, localized(description)},
                            {pf::ErrorKey::LocalizedRecoverySuggestion, localized(suggestion)}};
    // The underlying-error key is added only when there is one, so an error without a cause
    // carries just its two texts.
    if (underlyingError) userInfo.set(pf::ErrorKey::UnderlyingError, underlyingError);
    return userInfo;
}

// Takes the dictionary by value and returns it, so it can wrap a texts(...) call in a single
// expression.
pf::Dictionary withAccessibilityIdentifier(pf::Dictionary userInfo, std::string_view identifier) {
    userInfo.set(KTErrorAccessibilityIdentifierKey, identifier);
    return userInfo;
}

// The desktop-client errors: the first option opens the download page, the second does nothing.
pf::Ref<pf::Error> desktopClientError(std::int64_t code, std::string_view description, std::string_view suggestion,
                                      std::string_view firstOption) {
    // Option 0 is the given label and option 1 is "Cancel". The handler returns a null error for
    // both, so recovery ends without a follow-up error; only index 0 opens the page.
    return kt_errorWithRecoveryOptions(std::string(AFXDefaultErrorDomain), code, localized(description),
                                       localized(suggestion), pf::Array{localized(firstOption), localized("Cancel")}, {},
                                       [](const pf::Ref<pf::Error>&, long index) {
                                           if (index == 0) afx_openDesktopClientDownloadPage();
                                           return pf::Ref<pf::Error>();
                                       });
}

// The running program's name as the user knows it; empty outside a bundle.
std::string applicationName() {
    // Without a main bundle the name is empty, and the system-integrity error uses its generic
    // sentences.
    const pf::Ref<pf::Bundle> bundle = pf::Bundle::mainBundle();
    if (!bundle) return {};
    // A non-empty display name wins; otherwise CFBundleName is used, or empty when that is absent
    // too.
    if (auto name = bundle->stringForInfoDictionaryKey("CFBundleDisplayName"); name && !name->empty()) return *name;
    return bundle->stringForInfoDictionaryKey("CFBundleName").value_or("");
}

// Server and response-parsing errors show the same texts and accessibility identifier; only their
// codes differ.
pf::Ref<pf::Error> serverError(std::int64_t code, const pf::Ref<pf::Error>& underlyingError) {
    return catalogueError(code, withAccessibilityIdentifier(texts("Uh-oh! Quorix is having some connection issues.",
                                                                  "Terribly sorry, please try again a little later.",
                                                                  underlyingError),
                                                            AFXErrorAccessibilityIdentifierServerError));
}

// All network errors share AFXErrorCodeNetwork and the bad-network identifier; only their texts
// differ.
pf::Ref<pf::Error> networkError(std::string_view description, std::string_view suggestion,
                                const pf::Ref<pf::Error>& underlyingError) {
    return catalogueError(AFXErrorCodeNetwork,
                          withAccessibilityIdentifier(texts(description, suggestion, underlyingError),
                                                      AFXErrorAccessibilityIdentifierBadNetwork));
}

// True only for a non-null error of AFXDefaultErrorDomain whose code is in `codes`. An error from
// another domain is false even when its number matches, and an empty list is always false.
bool hasCode(const pf::Ref<pf::Error>& error, std::initializer_list<std::int64_t> codes) {
    if (!error || error->domain() != AFXDefaultErrorDomain) return false;
    for (std::int64_t code : codes) {
        if (error->code() == code) return true;
    }
    return false;
}

// The HTTP client-error codes accepted by afx_isHTTPClientError, and through it by
// afx_isCustomerError.
constexpr std::initializer_list<std::int64_t> kHTTPClientErrorCodes = {
    AFXErrorCodeHTTPBadRequest, AFXErrorCodeHTTPPaymentRequired, AFXErrorCodeHTTPForbidden,
    AFXErrorCodeHTTPNotFound,   AFXErrorCodeHTTPConflict,        AFXErrorCodeHTTPGone,
    AFXErrorCodeHTTPFailedDependency};

}  // namespace

// Carries no texts; afx_isCancelled recognizes it by its code alone.
pf::Ref<pf::Error> afx_cancel() { return catalogueError(AFXErrorCodeCancelled); }

pf::Ref<pf::Error> afx_makeSystemIntegrityViolatedOnAction(std::string_view action, const pf::Ref<pf::Error>& underlyingError) {
    const std::string name = applicationName();
    // Both sentences come in two forms. With a name, the localized format's %@ is replaced by it,
    // e.g. "Example" gives "This copy of Example requires…". Without a name, the generic wording
    // is used.
    const std::string description =
        name.empty() ? localized("This application requires an active Quorix account installed on your Mac.")
                     : pf::format(localized("This copy of %@ requires an active Quorix account installed on your Mac."), name);
    const std::string suggestion =
        name.empty()
            ? localized("Download and install Quorix to use this app and discover even more awesome applications")
            : pf::format(localized("Download and install Quorix to use %@ and discover even more awesome applications."), name);
    // The action and the accessibility identifier are stored unlocalized, next to the texts passed
    // separately below.
    pf::Dictionary userInfo{{AFXErrorActionKey, action},
                            {KTErrorAccessibilityIdentifierKey, AFXErrorAccessibilityIdentifierSystemIntegrityViolated}};
    if (underlyingError) userInfo.set(pf::ErrorKey::UnderlyingError, underlyingError);
    // This program cannot go on without the desktop client, whatever the user chose.
    return kt_errorWithRecoveryOptions(std::string(AFXDefaultErrorDomain), AFXErrorCodeSystemIntegrityViolated, description,
                                       suggestion, pf::Array{localized("Learn More…"), localized("Quit")},
                                       std::move(userInfo), [](const pf::Ref<pf::Error>&, long index) -> pf::Ref<pf::Error> {
                                           // Index 0 ("Learn More…") tries to open the page first.
                                           // std::exit(0) then runs for any index, so the handler
                                           // never returns. The process exits with status 0 even
                                           // when the page could not be opened.
                                           if (index == 0) afx_openDesktopClientDownloadPage();
                                           std::exit(0);
                                       });
}

// Only the missing client has its own code. The corrupted and outdated errors share
// AFXErrorCodeBrokenDesktopClient and differ only in texts and first-option label.
pf::Ref<pf::Error> afx_missingDesktopClient() {
    return desktopClientError(AFXErrorCodeMissingDesktopClient,
                              "The main Quorix application is missing on your Mac. Would you like to download and install it?",
                              "This will allow you to discover and further use all of the Quorix applications.",
                              "Download and Install");
}

pf::Ref<pf::Error> afx_corruptedDesktopClient() {
    return desktopClientError(AFXErrorCodeBrokenDesktopClient, "Your Quorix installation is broken and cannot be used properly.",
                              "Please download a new copy of Quorix and reinstall it on your Mac to resolve the problem.",
                              "Download and Install");
}

pf::Ref<pf::Error> afx_oldDesktopClient() {
    return desktopClientError(AFXErrorCodeBrokenDesktopClient, "Your current version of Quorix is outdated and can no longer be used.",
                              "Please download and install the latest version to continue using Quorix.", "Download Now");
}

pf::Ref<pf::Error> afx_makeFailedInstallOfAgentNamed(std::string_view agentName, std::string_view operation,
                                                     const pf::Ref<pf::Error>& underlyingError) {
    // The agent name appears only in the log. The returned error keeps the operation and the
    // cause, with no localized texts.
    KT_LOG_ERROR("Did fail to install agent %@. Failed operation: %@. Underlying error: %@", agentName, operation,
                 underlyingError);
    pf::Dictionary userInfo{{AFXErrorOperationKey, operation}};
    if (underlyingError) userInfo.set(pf::ErrorKey::UnderlyingError, underlyingError);
    return catalogueError(AFXErrorCodeFailedInstallOfAgent, std::move(userInfo));
}

pf::Ref<pf::Error> afx_makeSoftwareBlocksNetworkErrorWithUnderlyingError(const pf::Ref<pf::Error>& underlyingError) {
    // Same code and identifier as the other network errors; only the wording points at blocking
    // software.
    return networkError("Quorix’s Internet access got interrupted by another process or application.",
                        "Please make sure no network management apps are blocking Quorix and try again.", underlyingError);
}

pf::Ref<pf::Error> afx_makeNetworkErrorWithUnderlyingError(const pf::Ref<pf::Error>& underlyingError) {
    return networkError("Quorix requires Internet connection to continue.",
                        "Please make sure you are connected and try again.", underlyingError);
}

pf::Ref<pf::Error> afx_makeUnknownNetworkErrorWithUnderlyingError(const pf::Ref<pf::Error>& underlyingError) {
    // Logged because the cause was not recognized. The user sees the same wording as a server
    // error, but with the network code and identifier.
    KT_LOG_ERROR("Unknown network error encountered %@", underlyingError);
    return networkError("Uh-oh! Quorix is having some connection issues.",
                        "Terribly sorry, please try again a little later.", underlyingError);
}

pf::Ref<pf::Error> afx_makeErrorOfMissingServiceNamed(std::string_view serviceName, std::string_view propose) {
    // Logged as an error, while a missing object below is logged only as info. The service name
    // and purpose are stored under their own keys, unlocalized.
    KT_LOG_ERROR("Service %@ is missing. Was required for %@", serviceName, propose);
    return catalogueError(AFXErrorCodeMissingService, pf::Dictionary{{AFXErrorServiceNameKey, serviceName},
                                                                     {AFXErrorProposeKey, propose}});
}

pf::Ref<pf::Error> afx_makeErrorOfMissingObjectOfKind(std::string_view kind) {
    KT_LOG_INFO("Object %@ is missing", kind);
    return catalogueError(AFXErrorCodeMissingObject, pf::Dictionary{{AFXErrorObjectKindKey, kind}});
}

pf::Ref<pf::Error> afx_endpoinstManifestIsCorruptedWithKey(std::string_view /*key*/) {
    // Carries only the code; nothing about the key reaches the error.
    return catalogueError(AFXErrorCodeEndpointsManifestIsCorrupted);
}

pf::Ref<pf::Error> afx_makeFailedDiskOperation(std::string_view operation, const pf::Ref<pf::Error>& underlyingError) {
    // The operation is only logged; the error keeps fixed texts and the cause, and its code counts
    // as user-presentable.
    KT_LOG_ERROR("Internal file operation %@ faile with error %@", operation, underlyingError);
    return catalogueError(AFXErrorCodeFailedDiskOperation,
                          texts("Internal file operation failed", "Your issue is already being handled", underlyingError));
}

pf::Ref<pf::Error> afx_makeServerErrorOnOperation(std::string_view operation, const pf::Ref<pf::Error>& underlyingError) {
    // The operation name goes to the log only; the error itself is the shared server error.
    KT_LOG_ERROR("Server error on %@ with underlying error %@", operation, underlyingError);
    return serverError(AFXErrorCodeServer, underlyingError);
}

pf::Ref<pf::Error> afx_makeServerResponseParsingErrorOnOperation(std::string_view operation,
                                                                 const pf::Ref<pf::Error>& underlyingError) {
    KT_LOG_ERROR("Server response parsing error on %@ with underlying error %@", operation, underlyingError);
    // Same as the server error above, with the parsing code so callers can tell the two apart.
    return serverError(AFXErrorCodeServerResponseParsing, underlyingError);
}

pf::Ref<pf::Error> afx_didFailToUnpackApp() { return catalogueError(AFXErrorCodeDidFailToUnpackApp); }

pf::Ref<pf::Error> afx_appSignatureCheckFailedWithError(const pf::Ref<pf::Error>& underlyingError) {
    // Fixed texts plus the cause. The code is in the user-presentable set.
    return catalogueError(AFXErrorCodeAppSignatureCheckFailed,
                          texts("Application signature could not be verified.",
                                "It looks like the application was not code signed with a developer signature.",
                                underlyingError));
}

pf::Ref<pf::Error> afx_invalidQuorixIDOfVendorApp() { return catalogueError(AFXErrorCodeInvalidQuorixIDOfVendorApp); }

pf::Ref<pf::Error> afx_incompatibleAppMinOSVersion(std::string_view minimumOSVersion, std::string_view currentOSVersion) {
    // Example: minimum "14.0" and current "13.6" give "…requires macOS 14.0 or later… Currently
    // you have macOS 13.6."
    const std::string description = pf::format(
        localized("This application requires macOS %@ or later to work on your computer. Currently you have macOS %@."),
        minimumOSVersion, currentOSVersion);
    return catalogueError(AFXErrorCodeIncompatibleAppMinOSVersion,
                          pf::Dictionary{{pf::ErrorKey::LocalizedDescription, description},
                                         {pf::ErrorKey::LocalizedRecoverySuggestion,
                                          localized("Please update your operating system and try again.")}});
}

pf::Ref<pf::Error> afx_incompatibleAppVersion(const pf::Object& appVersion, std::string_view currentOSVersion) {
    const pf::Value minimumOSVersion = appVersion.valueForKey("minOSVersion");
    // When the app version has no string under "minOSVersion", an empty string is put in its place
    // in the sentence.
    return afx_incompatibleAppMinOSVersion(minimumOSVersion.string() ? *minimumOSVersion.string() : std::string(),
                                           currentOSVersion);
}

pf::Ref<pf::Error> afx_makeRelaunchErrorOfVendorApp(const pf::Ref<pf::Object>&, const pf::Ref<pf::Error>&) {
    return nullptr;
}

pf::Ref<pf::Error> afx_makeRelaunchErrorOfVendorApp(const pf::Ref<pf::Object>&, bool) { return nullptr; }

pf::Ref<pf::Error> afx_teaserAppProvidedInconsistentData() {
    return catalogueError(AFXErrorCodeTeaserAppProvidedInconsistentData);
}

pf::Ref<pf::Error> afx_incompatibleInternalOSVersion(std::string_view /*requiredOSVersion*/,
                                                     std::string_view /*currentOSVersion*/) {
    return catalogueError(AFXErrorCodeIncompatibleInternalOSVersion);
}

pf::Ref<pf::Error> afx_noTeaserInstallResource() { return catalogueError(AFXErrorCodeNoTeaserInstallResource); }
pf::Ref<pf::Error> afx_noVendorInstallResource() { return catalogueError(AFXErrorCodeNoVendorInstallResource); }
pf::Ref<pf::Error> afx_noInternalUpdate() { return catalogueError(AFXErrorCodeNoInternalUpdate); }
pf::Ref<pf::Error> afx_noAppInstanceToLaunch() { return catalogueError(AFXErrorCodeNoAppInstanceToLaunch); }
pf::Ref<pf::Error> afx_noAppInStoreToLaunch() { return catalogueError(AFXErrorCodeNoAppInStoreToLaunch); }
pf::Ref<pf::Error> afx_failedToSaveResourceOnDisk() { return catalogueError(AFXErrorCodeFailedToSaveResourceOnDisk); }

pf::Ref<pf::Error> afx_noSuchAppInStoreToPresent() {
    // One of the few catalogue errors with user texts; its code is also in the user-presentable
    // set.
    return catalogueError(AFXErrorCodeNoSuchAppInStoreToPresent,
                          texts("This application is no longer available on Quorix.",
                                "You may remove the alias from your computer."));
}

pf::Ref<pf::Error> afx_missingBucketToSaveUsageReportForEnvironmnetID(const pf::Value& environmentID) {
    // Stores the environment ID's description string rather than the value itself, so the user
    // info holds only a string.
    return catalogueError(AFXErrorCodeMissingBucketToSaveUsageReport,
                          pf::Dictionary{{AFXErrorEnvironmentIDKey, environmentID.description()}});
}

pf::Ref<pf::Error> afx_didFailToInstallVendorAppForUnknownReason() {
    return catalogueError(AFXErrorCodeDidFailToInstallVendorAppForUnknownReason);
}

bool afx_isCancelled(const pf::Ref<pf::Error>& error) {
    // A URL error with the Cancelled code counts too, so callers need not check both domains.
    return hasCode(error, {AFXErrorCodeCancelled}) || pf::isURLError(error, pf::URLErrorCode::Cancelled);
}

bool afx_isMissingService(const pf::Ref<pf::Error>& error) { return hasCode(error, {AFXErrorCodeMissingService}); }
bool afx_isMissingObject(const pf::Ref<pf::Error>& error) { return hasCode(error, {AFXErrorCodeMissingObject}); }
bool afx_isInvalidToken(const pf::Ref<pf::Error>& error) { return hasCode(error, {AFXErrorCodeCustomerInvalidToken}); }

// True only for the codes in kHTTPClientErrorCodes within this domain.
bool afx_isHTTPClientError(const pf::Ref<pf::Error>& error) { return hasCode(error, kHTTPClientErrorCodes); }

bool afx_isCustomerError(const pf::Ref<pf::Error>& error) {
    // Any HTTP client code, or one of the six customer-specific codes, makes a customer error.
    return afx_isHTTPClientError(error) ||
           hasCode(error, {AFXErrorCodeCustomerBadRequest, AFXErrorCodeCustomerInvalidToken, AFXErrorCodeCustomerForbidden,
                           AFXErrorCodeCustomerFailedDependency, AFXErrorCodeCustomerPaymentRequired,
                           AFXErrorCodeCustomerConflict});
}

// True only for the listed codes of this domain. An error of any other domain, such as a raw URL
// error, is never presentable by this test.
bool afx_isUserPresentableError(const pf::Ref<pf::Error>& error) {
    // -401061 and -401062 are made elsewhere (no factory here) and shown all the same.
    return hasCode(error, {AFXErrorCodeNetwork, AFXErrorCodeSystemIntegrityViolated, AFXErrorCodeFailedDiskOperation,
                           AFXErrorCodeMissingDesktopClient, AFXErrorCodeBrokenDesktopClient,
                           AFXErrorCodeAppSignatureCheckFailed, AFXErrorCodeIncompatibleAppMinOSVersion, -401061, -401062,
                           AFXErrorCodeNoSuchAppInStoreToPresent, AFXErrorCodeHTTPGone, AFXErrorCodeServer,
                           AFXErrorCodeServerResponseParsing});
}
