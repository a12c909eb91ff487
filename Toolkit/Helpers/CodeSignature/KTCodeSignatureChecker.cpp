/*
 * Validates a bundle's static code signature, optionally against a textual requirement, and reads
 * its signing information. The check runs in up to three steps: create the static code, compile
 * the requirement, check validity. Each step returns a status, and a later step runs only while
 * the status is still OK, so the first failing status decides the result. On failure that status,
 * with any detailed error, is turned into an OSStatus-domain error for the caller.
 */
#include "Toolkit/Helpers/CodeSignature/KTCodeSignatureChecker.h"

#include <memory>
#include <string>

#include "Platform/Security/CodeSignatureStatus.h"
#include "Platform/Security/Requirement.h"
#include "Platform/Security/StaticCode.h"

namespace {

// Met only when the signature's entitlements contain the sandbox key.
constexpr std::string_view kSandboxRequirement = "entitlement[\"com.apple.security.app-sandbox\"] exists";

// Keeps the detailed error's user info, for example which sealed paths changed, and adds the
// status message as the description only when that user info has none.
pf::Ref<pf::Error> errorForStatus(int status, const pf::Ref<pf::Error>& detailed) {
    pf::Dictionary userInfo = detailed ? detailed->userInfo() : pf::Dictionary();
    if (!userInfo.contains(pf::Value(pf::ErrorKey::LocalizedDescription)))
        userInfo.set(pf::Value(pf::ErrorKey::LocalizedDescription), pf::Value(pf::codeSignatureStatusMessage(status)));
    return pf::Error::make(std::string(pf::kOSStatusErrorDomain), status, std::move(userInfo));
}

}  // namespace

bool KTCodeSignatureChecker::codeSignatureAtURL(const pf::URL& url, std::optional<std::string_view> requirement,
                                                pf::Ref<pf::Error>* error) {
    // The static code and the requirement are owned here and released on every path.
    std::shared_ptr<pf::StaticCode> code;
    std::shared_ptr<const pf::Requirement> compiled;
    pf::Ref<pf::Error> detailed;
    // A non-file URL yields an empty path, so creation fails here; the tests expect nullopt and
    // false for an https URL.
    int status = pf::StaticCode::createWithPath(url.isFileURL() ? url.path() : std::string(), 0, &code);
    // With no requirement or an empty one, compiled stays null, and checkValidity receives null
    // instead of a requirement.
    if (status == pf::CodeSignatureOK && requirement && !requirement->empty())
        status = pf::Requirement::createWithString(*requirement, 0, &compiled, &detailed);
    if (status == pf::CodeSignatureOK)
        status = code->checkValidity(pf::StaticCode::CheckAllArchitectures, compiled.get(), &detailed);
    // The error is written only on failure; on success *error is left as the caller set it.
    if (status != pf::CodeSignatureOK && error) *error = errorForStatus(status, detailed);
    return status == pf::CodeSignatureOK;
}

bool KTCodeSignatureChecker::codeSignatureIsValidAtURL(const pf::URL& url) {
    return codeSignatureAtURL(url, std::nullopt, nullptr);
}

bool KTCodeSignatureChecker::isApplicationSandboxedAtURL(const pf::URL& url) {
    return codeSignatureAtURL(url, kSandboxRequirement, nullptr);
}

std::optional<pf::Dictionary> KTCodeSignatureChecker::codeSignatureInfoAtURL(const pf::URL& url) {
    std::shared_ptr<pf::StaticCode> code;
    pf::Dictionary information;
    // Either failure, no code at the path or no signing information, gives nullopt, with no error
    // reported.
    if (pf::StaticCode::createWithPath(url.isFileURL() ? url.path() : std::string(), 0, &code) != pf::CodeSignatureOK ||
        code->copySigningInformation(pf::StaticCode::RequirementInformation, &information) != pf::CodeSignatureOK)
        return std::nullopt;
    return information;
}
