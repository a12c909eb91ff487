#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Error.h"

namespace pf {

// The status codes of the code-signature facility. Zero is success; the numbers are the
// platform's, so that callers and stored errors that compare codes keep working.
// Detailed errors are pf::Errors of kOSStatusErrorDomain whose code is the status.
inline constexpr std::string_view kOSStatusErrorDomain = "pf.OSStatus";

enum CodeSignatureStatus : int {
    CodeSignatureOK = 0,
    CodeSignatureInvalidFlags = -67070,        // flags the call does not know
    CodeSignatureStaticCodeNotFound = -67068,  // nothing (or no folder) at the path
    CodeSignatureUnsigned = -67062,            // the bundle carries no signature
    CodeSignatureSignatureFailed = -67061,     // the signature does not match what it signs, or is malformed
    CodeSignatureResourcesInvalid = -67055,    // the resource manifest can't be read or is hostile
    CodeSignatureBadResource = -67054,         // a sealed file was added, removed or changed
    CodeSignatureRequirementInvalid = -67052,  // the requirement text does not compile
    CodeSignatureRequirementFailed = -67050,   // the code does not satisfy the requirement
    CodeSignatureInternalError = -67048,       // the crypto library or the system failed
    CodeSignatureInfoPlistFailed = -67030,     // the Info.plist can't be read
    CodeSignatureBadBundleFormat = -67028,     // an item the seal can't hold (a pipe, a set-ID file…)
    CodeSignatureInvalidSymlink = -67003,      // a link pointing out of the bundle
};

// User-info keys of detailed errors: arrays of bundle-relative paths.
namespace CodeSignatureErrorKey {
inline constexpr std::string_view ResourceAdded = "CodeSignatureResourceAdded";
inline constexpr std::string_view ResourceMissing = "CodeSignatureResourceMissing";
inline constexpr std::string_view ResourceAltered = "CodeSignatureResourceAltered";
}  // namespace CodeSignatureErrorKey

// The facility's message for a status ("" for a status it does not know).
std::string codeSignatureStatusMessage(int status);

// A detailed error: the status as code, "<message>: <detail>" as description (the message
// alone when there is no detail), and any extra user-info entries.
Ref<Error> codeSignatureError(int status, std::string_view detail = {}, Dictionary extraUserInfo = {});

}  // namespace pf
