/*
 * Maps code-signature status codes to their messages and wraps them in Errors of
 * kOSStatusErrorDomain.
 */
#include "Platform/Security/CodeSignatureStatus.h"

namespace pf {

std::string codeSignatureStatusMessage(int status) {
    switch (status) {
    case CodeSignatureOK: return "No error.";
    case CodeSignatureInvalidFlags: return "the flags are not known";
    case CodeSignatureStaticCodeNotFound: return "no code was found at the path";
    case CodeSignatureUnsigned: return "the code carries no signature";
    case CodeSignatureSignatureFailed: return "the signature does not match the code it seals";
    case CodeSignatureResourcesInvalid: return "the resource manifest is invalid";
    case CodeSignatureBadResource: return "a sealed file was added, removed or changed";
    case CodeSignatureRequirementInvalid: return "the requirement text is invalid";
    case CodeSignatureRequirementFailed: return "the code does not satisfy the requirement";
    case CodeSignatureInternalError: return "the code-signature facility failed";
    case CodeSignatureInfoPlistFailed: return "the Info.plist can't be read";
    case CodeSignatureBadBundleFormat: return "the bundle holds an item that can't be sealed";
    case CodeSignatureInvalidSymlink: return "a symbolic link points out of the bundle";
    // Unknown statuses give an empty message, which codeSignatureError treats as having no
    // message.
    default: return "";
    }
}

Ref<Error> codeSignatureError(int status, std::string_view detail, Dictionary extraUserInfo) {
    std::string description = codeSignatureStatusMessage(status);
    // For CodeSignatureBadResource with detail "x" the description is "a sealed file was added,
    // removed or changed: x". An unknown status with the same detail gives just "x", and no detail
    // leaves the message alone.
    if (!detail.empty()) description = description.empty() ? std::string(detail) : description + ": " + std::string(detail);
    // Set last, so it replaces any description the extra user info carried.
    extraUserInfo.set(Value(ErrorKey::LocalizedDescription), Value(description));
    return Error::make(std::string(kOSStatusErrorDomain), status, std::move(extraUserInfo));
}

}  // namespace pf
