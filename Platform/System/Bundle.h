#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/Value.h"
#include "Platform/System/StringTable.h"

namespace pf {

// A bundle folder: "Name.app/Contents/{Info.plist, MacOS/<executable>, Resources/…}", or
// the flat form with Info.plist and Resources/ at the top. Gives the Info.plist entries
// (XML or binary), the executable, resources by name and extension (localized ones in
// Resources/<language>.lproj/) and the texts of string tables
// (Resources/<language>.lproj/<Table>.strings).
//
// The main bundle is the bundle whose Contents/MacOS folder holds the running program;
// a program outside any bundle gets a bundle-less main bundle: its folder is the
// program's, it has no Info.plist entries, and its resource lookups find nothing.
//
// Thread rule: thread-safe; everything but the lazily loaded string tables (which are
// locked) is fixed when the bundle is made.
class Bundle {
public:
    // The bundle at a folder, or null when there is no folder there.
    static Ref<Bundle> bundleWithPath(std::string_view path);
    static Ref<Bundle> bundleWithURL(const URL& url);
    static Ref<Bundle> mainBundle();
    // The bundle that holds the executable at `path` (what mainBundle() does with the
    // running program).
    static Ref<Bundle> bundleForExecutablePath(std::string_view path);

    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    const std::string& bundlePath() const { return path_; }
    URL bundleURL() const { return URL::fileURLWithPath(path_, true); }
    bool isBundleLess() const { return !contentsPath_; }

    // The Info.plist entries; empty when there is no Info.plist or it can't be read (the
    // reason is in infoDictionaryError()).
    const Dictionary& infoDictionary() const { return info_; }
    const Ref<Error>& infoDictionaryError() const { return infoError_; }
    Value objectForInfoDictionaryKey(std::string_view key) const;
    // Typed readers: nullopt when the key is missing or holds another kind of value.
    std::optional<std::string> stringForInfoDictionaryKey(std::string_view key) const;
    std::optional<bool> boolForInfoDictionaryKey(std::string_view key) const;
    std::optional<std::int64_t> integerForInfoDictionaryKey(std::string_view key) const;
    std::optional<Array> arrayForInfoDictionaryKey(std::string_view key) const;
    std::optional<Dictionary> dictionaryForInfoDictionaryKey(std::string_view key) const;
    std::optional<std::string> bundleIdentifier() const { return stringForInfoDictionaryKey("CFBundleIdentifier"); }

    // Contents/MacOS/<CFBundleExecutable>; for a bundle-less main bundle, the program.
    std::optional<std::string> executablePath() const;
    std::optional<URL> executableURL() const;
    std::optional<std::string> resourcePath() const;

    // Resources/[subdirectory/]name.extension, else the same in the preferred
    // localizations' .lproj folders; nullopt when none exists. An empty extension means
    // the name is complete.
    std::optional<std::string> pathForResource(std::string_view name, std::string_view extension,
                                               std::string_view subdirectory = {}) const;
    std::optional<URL> URLForResource(std::string_view name, std::string_view extension,
                                      std::string_view subdirectory = {}) const;

    // The .lproj folders present ("de", "en", "Base"…).
    std::vector<std::string> localizations() const;
    // The localizations to use, best first: those matching the preferred languages
    // ("de-DE" matches de-DE, de_DE and de), then the development region and "Base".
    std::vector<std::string> preferredLocalizations() const;
    // The text for `key` in `table` ("Localizable" when empty), searched in the preferred
    // localizations in order; when no table has it, `value` unless that is empty, and
    // else the key itself.
    std::string localizedString(std::string_view key, std::string_view value = {}, std::string_view table = {}) const;

private:
    friend struct ObjectAccess;
    Bundle(std::string path, std::optional<std::string> contentsPath, std::optional<std::string> executable);

    const StringTable* table(const std::string& localization, const std::string& name) const;

    std::string path_;
    std::optional<std::string> contentsPath_;   // where Info.plist and Resources live
    std::optional<std::string> programPath_;    // for bundle-less main bundles
    Dictionary info_;
    Ref<Error> infoError_;

    mutable std::mutex mutex_;
    mutable std::map<std::pair<std::string, std::string>, std::optional<StringTable>> tables_;
};

}  // namespace pf
