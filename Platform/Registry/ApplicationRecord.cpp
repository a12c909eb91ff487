/*
 * Builds an ApplicationRecord from a bundle folder on disk and answers URL-scheme and containment
 * questions about it. fromBundleAtPath resolves the path with realpath, opens it as a Bundle,
 * requires an identifier and an executable, then fills name, version, icon and schemes through the
 * helpers above it; each failure reports an error in the record's domain and yields nullopt. Every
 * scheme comparison goes through lowercase, so stored and looked-up schemes always meet in lower
 * case.
 */
#include "Platform/Registry/ApplicationRecord.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "Platform/Foundation/Array.h"
#include "Platform/Foundation/Dictionary.h"
#include "Platform/Foundation/Value.h"
#include "Platform/System/Bundle.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/SystemError.h"

namespace pf {
namespace {

// Each byte goes through unsigned char, because std::tolower on a negative char value is
// undefined.
std::string lowercase(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// The error carries both a readable sentence and the path, so a caller can show either one.
Ref<Error> recordError(ApplicationRecord::ErrorCode code, std::string description, std::string_view path) {
    Dictionary userInfo;
    userInfo.set(std::string(ErrorKey::LocalizedDescription), std::move(description));
    userInfo.set(std::string(ErrorKey::FilePath), std::string(path));
    return Error::make(std::string(ApplicationRecord::kErrorDomain), code, std::move(userInfo));
}

// realpath fails when the path does not exist, which gives nullopt. On success the text is
// absolute with links resolved, so two spellings of one folder give the same record path.
std::optional<std::string> resolvedPath(std::string_view path) {
    char resolved[PATH_MAX];
    if (!::realpath(std::string(path).c_str(), resolved)) return std::nullopt;
    return std::string(resolved);
}

std::vector<std::string> urlSchemesOf(const Bundle& bundle) {
    std::vector<std::string> schemes;
    const auto types = bundle.arrayForInfoDictionaryKey("CFBundleURLTypes");
    if (!types) return schemes;
    // Malformed entries are skipped rather than failing the record: a type that is not a
    // dictionary, a scheme list that is not an array, or a scheme that is not a valid string.
    // Duplicates differing only in case collapse to the first, so "MyApp" then "myapp" keeps one
    // "myapp".
    for (const Value& type : *types) {
        const Dictionary* entry = type.dictionary();
        if (!entry) continue;
        const Value* list = entry->find(std::string_view("CFBundleURLSchemes"));
        if (!list || !list->array()) continue;
        for (const Value& scheme : *list->array()) {
            if (!scheme.string() || !ApplicationRecord::isValidURLScheme(*scheme.string())) continue;
            std::string lower = lowercase(*scheme.string());
            if (std::find(schemes.begin(), schemes.end(), lower) == schemes.end()) schemes.push_back(std::move(lower));
        }
    }
    return schemes;
}

// CFBundleIconFile may leave out the extension; the formats a Linux desktop shows are
// tried after the name as written.
std::string iconPathOf(const Bundle& bundle) {
    const auto icon = bundle.stringForInfoDictionaryKey("CFBundleIconFile");
    const auto resources = bundle.resourcePath();
    // A name with "/" is refused so the candidate stays directly in Resources. The empty extension
    // comes first, so "Icon.png" as written matches without another suffix.
    if (!icon || icon->empty() || !resources || icon->find('/') != std::string::npos) return {};
    for (const char* extension : {"", ".png", ".svg", ".xpm", ".icns"}) {
        const std::string candidate = *resources + "/" + *icon + extension;
        bool isDirectory = false;
        // A directory with a matching name is passed over; the first regular file in the order
        // above wins.
        if (FileManager::fileExists(candidate, &isDirectory) && !isDirectory) return candidate;
    }
    return {};
}

std::string nameOf(const Bundle& bundle) {
    for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
        if (auto name = bundle.stringForInfoDictionaryKey(key); name && !name->empty()) return *name;
    }
    // With no "/" in the path, rfind gives npos and npos + 1 wraps to 0, so the whole path is
    // used. "/opt/Apps/Editor.app" gives "Editor". The size check keeps a folder named only ".app"
    // from becoming empty.
    std::string name = bundle.bundlePath().substr(bundle.bundlePath().rfind('/') + 1);
    if (name.size() > 4 && name.ends_with(".app")) name.resize(name.size() - 4);
    return name;
}

}  // namespace

std::optional<ApplicationRecord> ApplicationRecord::fromBundleAtPath(std::string_view path, Ref<Error>* error) {
    const auto resolved = resolvedPath(path);
    bool isDirectory = false;
    // A plain file at the path is rejected like a missing one.
    if (!resolved || !FileManager::fileExists(*resolved, &isDirectory) || !isDirectory) {
        reportError(error, recordError(NotABundle, "There is no application bundle at “" + std::string(path) + "”.", path));
        return std::nullopt;
    }
    const Ref<Bundle> bundle = Bundle::bundleWithPath(*resolved);
    if (!bundle) {
        reportError(error, recordError(NotABundle, "There is no application bundle at “" + std::string(path) + "”.", path));
        return std::nullopt;
    }
    ApplicationRecord record;
    record.path = *resolved;
    const auto identifier = bundle->bundleIdentifier();
    if (!identifier || identifier->empty()) {
        reportError(error, recordError(NoBundleIdentifier,
                                       "The bundle at “" + record.path + "” has no bundle identifier.", record.path));
        return std::nullopt;
    }
    record.bundleIdentifier = *identifier;
    const auto executable = bundle->executablePath();
    if (!executable) {
        reportError(error, recordError(NoExecutable, "The bundle at “" + record.path + "” names no executable.",
                                       record.path));
        return std::nullopt;
    }
    record.executablePath = *executable;
    record.name = nameOf(*bundle);
    // CFBundleVersion is read only when CFBundleShortVersionString is absent; a present but empty
    // short version leaves version empty.
    if (auto version = bundle->stringForInfoDictionaryKey("CFBundleShortVersionString")) record.version = *version;
    else if (auto build = bundle->stringForInfoDictionaryKey("CFBundleVersion")) record.version = *build;
    record.iconPath = iconPathOf(*bundle);
    record.urlSchemes = urlSchemesOf(*bundle);
    return record;
}

bool ApplicationRecord::isValidURLScheme(std::string_view scheme) {
    // The u < 0x80 test keeps locale-dependent isalpha/isalnum from accepting non-ASCII bytes.
    // "web+x" and "a.b-c" pass; "1app", "my app" and "" fail.
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
    return std::all_of(scheme.begin(), scheme.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x80 && (std::isalnum(u) || c == '+' || c == '-' || c == '.');
    });
}

std::optional<std::string> ApplicationRecord::schemeOfURL(std::string_view url) {
    const auto colon = url.find(':');
    // The scheme is everything before the first colon. For "://x" it is empty and invalid, so the
    // result is nullopt.
    if (colon == std::string_view::npos || !isValidURLScheme(url.substr(0, colon))) return std::nullopt;
    return lowercase(url.substr(0, colon));
}

bool ApplicationRecord::handlesURLScheme(std::string_view scheme) const {
    // Stored schemes are lower case, so the argument is folded the same way first.
    const std::string lower = lowercase(scheme);
    return std::find(urlSchemes.begin(), urlSchemes.end(), lower) != urlSchemes.end();
}

bool ApplicationRecord::contains(std::string_view candidate) const {
    // Comparison is by text only, so the candidate must already be in resolved form. The "/" test
    // keeps "/Apps/Editor.app2" from counting as inside "/Apps/Editor.app".
    return candidate == path || (candidate.size() > path.size() && candidate.starts_with(path) &&
                                 candidate[path.size()] == '/');
}

}  // namespace pf
