#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Error.h"

namespace pf {

// What the application registry knows of one bundle, read from its Info.plist:
// CFBundleIdentifier, CFBundleShortVersionString (else CFBundleVersion), CFBundleExecutable,
// CFBundleIconFile and the schemes of CFBundleURLTypes/CFBundleURLSchemes. Schemes are kept
// in lower case, each once, in the order the Info.plist lists them; entries that are not
// valid URL schemes are dropped, so nothing a bundle declares can break the lines of a
// desktop entry.
// Thread rule: a value type.
struct ApplicationRecord {
    static constexpr std::string_view kErrorDomain = "pf.ApplicationRecord";
    enum ErrorCode : int { NotABundle = 1, NoBundleIdentifier = 2, NoExecutable = 3 };

    std::string bundleIdentifier;
    std::string name;            // CFBundleDisplayName, CFBundleName, else the folder's name less ".app"
    std::string version;         // empty when the bundle names none
    std::string path;            // the bundle folder: absolute, symbolic links resolved
    std::string executablePath;  // Contents/MacOS/<CFBundleExecutable>
    std::string iconPath;        // the icon file in Resources, or empty when there is none
    std::vector<std::string> urlSchemes;

    // Reads the bundle at `path`. Fails when there is no bundle folder there or its
    // Info.plist names no identifier or no executable.
    static std::optional<ApplicationRecord> fromBundleAtPath(std::string_view path, Ref<Error>* error = nullptr);

    // RFC 3986: a letter followed by letters, digits, "+", "-" and ".".
    static bool isValidURLScheme(std::string_view scheme);
    // The scheme of a URL text ("myapp" of "MyApp://x"), in lower case; nullopt when the
    // text does not start with a valid scheme and a colon.
    static std::optional<std::string> schemeOfURL(std::string_view url);

    bool handlesURLScheme(std::string_view scheme) const;
    // True when `path` is the bundle folder or lies inside it.
    bool contains(std::string_view path) const;

    bool operator==(const ApplicationRecord& other) const = default;
};

}  // namespace pf
