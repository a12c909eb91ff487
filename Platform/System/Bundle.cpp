/*
 * Locates a bundle's folder, Info.plist, executable, resources and localized strings on disk. A
 * bundle has a root path, an optional contents folder (the root itself or its Contents subfolder)
 * and, for a bare program, the program's path. The constructor reads Info.plist once into info_,
 * and every typed getter reads from that dictionary. Resource lookups try the plain Resources
 * folder and then each preferred .lproj folder. localizedString walks the same localization order
 * through a mutex-guarded cache of string tables, which also records the ones that are missing.
 */
#include "Platform/System/Bundle.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "Platform/Foundation/Log.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/Locale.h"
#include "Platform/System/PropertyList.h"

namespace pf {
namespace {

bool isDirectory(const std::string& path) {
    bool directory = false;
    return FileManager::fileExists(path, &directory) && directory;
}

bool isFile(const std::string& path) {
    bool directory = true;
    return FileManager::fileExists(path, &directory) && !directory;
}

std::string join(std::string_view folder, std::string_view name) {
    // An empty subdirectory adds nothing, so no doubled or trailing slash appears.
    if (name.empty()) return std::string(folder);
    return std::string(folder) + "/" + std::string(name);
}

std::string resourceName(std::string_view name, std::string_view extension) {
    std::string file(name);
    // The dot is added only when missing: ("icon", "png") and ("icon", ".png") both give
    // "icon.png".
    if (!extension.empty()) file += (extension.front() == '.' ? "" : ".") + std::string(extension);
    return file;
}

}  // namespace

Bundle::Bundle(std::string path, std::optional<std::string> contentsPath, std::optional<std::string> program)
    : path_(std::move(path)), contentsPath_(std::move(contentsPath)), programPath_(std::move(program)) {
    // A bare program has no contents folder and so no Info.plist. A missing file is not an error
    // either, and info_ stays empty.
    if (!contentsPath_) return;
    const std::string infoPath = *contentsPath_ + "/Info.plist";
    if (!FileManager::itemExists(infoPath)) return;
    // readFile fills infoError_ on failure. A readable plist whose root is not a dictionary gets
    // its own ReadCorrupt error below, and in both cases info_ stays empty.
    auto info = PropertyList::readFile(infoPath, &infoError_);
    if (info && info->dictionary()) {
        info_ = *info->dictionary();
    } else if (info) {
        infoError_ = Error::make(std::string(PropertyList::kErrorDomain), PropertyList::ReadCorrupt,
                                 "The Info.plist of " + path_ + " is not a dictionary.");
    }
    if (infoError_) PF_LOG_ERROR("Bundle %@: %@", path_, infoError_->localizedDescription());
}

Ref<Bundle> Bundle::bundleWithPath(std::string_view path) {
    std::string folder(path);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!isDirectory(folder)) return nullptr;
    // A folder with a Contents subfolder uses that as its contents; otherwise the folder is its
    // own contents.
    std::string contents = isDirectory(folder + "/Contents") ? folder + "/Contents" : folder;
    return make<Bundle>(std::move(folder), std::move(contents), std::nullopt);
}

Ref<Bundle> Bundle::bundleWithURL(const URL& url) {
    return url.isFileURL() ? bundleWithPath(url.path()) : nullptr;
}

Ref<Bundle> Bundle::bundleForExecutablePath(std::string_view path) {
    const std::string program(path);
    const std::string macOS = FileManager::deletingLastPathComponent(program);
    const std::string contents = FileManager::deletingLastPathComponent(macOS);
    // For /x/App.app/Contents/MacOS/app the bundle is /x/App.app with contents
    // /x/App.app/Contents. Any other program gives a bundle of its own folder, with no contents
    // and the program path kept.
    if (FileManager::lastPathComponent(macOS) == "MacOS" && FileManager::lastPathComponent(contents) == "Contents") {
        return make<Bundle>(FileManager::deletingLastPathComponent(contents), contents, std::nullopt);
    }
    return make<Bundle>(macOS, std::nullopt, program);
}

Ref<Bundle> Bundle::mainBundle() {
    // Resolved once, on the first call; a failed readlink falls back to "/".
    static const Ref<Bundle> main = [] {
        char buffer[PATH_MAX + 1];
        // readlink does not terminate the string, so the returned length sizes the copy.
        const ssize_t length = ::readlink("/proc/self/exe", buffer, PATH_MAX);
        return bundleForExecutablePath(length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : "/");
    }();
    return main;
}

Value Bundle::objectForInfoDictionaryKey(std::string_view key) const {
    const Value* value = info_.find(key);
    return value ? *value : Value();
}

std::optional<std::string> Bundle::stringForInfoDictionaryKey(std::string_view key) const {
    const Value value = objectForInfoDictionaryKey(key);
    return value.string() ? std::optional<std::string>(*value.string()) : std::nullopt;
}

std::optional<bool> Bundle::boolForInfoDictionaryKey(std::string_view key) const {
    const Value value = objectForInfoDictionaryKey(key);
    // Any number counts, so 0 and 1 read as booleans; a string gives nullopt.
    return value.number() ? std::optional<bool>(value.boolValue()) : std::nullopt;
}

std::optional<std::int64_t> Bundle::integerForInfoDictionaryKey(std::string_view key) const {
    const Value value = objectForInfoDictionaryKey(key);
    return value.number() ? std::optional<std::int64_t>(value.int64Value()) : std::nullopt;
}

std::optional<Array> Bundle::arrayForInfoDictionaryKey(std::string_view key) const {
    const Value value = objectForInfoDictionaryKey(key);
    return value.array() ? std::optional<Array>(*value.array()) : std::nullopt;
}

std::optional<Dictionary> Bundle::dictionaryForInfoDictionaryKey(std::string_view key) const {
    const Value value = objectForInfoDictionaryKey(key);
    return value.dictionary() ? std::optional<Dictionary>(*value.dictionary()) : std::nullopt;
}

std::optional<std::string> Bundle::executablePath() const {
    if (programPath_) return programPath_;
    auto name = stringForInfoDictionaryKey("CFBundleExecutable");
    // Empty names and names with a slash are refused, so the executable is looked for directly
    // inside the bundle's folder.
    if (!name || name->empty() || name->find('/') != std::string::npos) return std::nullopt;
    // The factories here that leave contentsPath_ empty also set programPath_, so contentsPath_ is
    // set here. Flat bundles keep the program in the root, Contents layouts in Contents/MacOS.
    const std::string folder = *contentsPath_ == path_ ? path_ : *contentsPath_ + "/MacOS";
    const std::string executable = folder + "/" + *name;
    return isFile(executable) ? std::optional<std::string>(executable) : std::nullopt;
}

std::optional<URL> Bundle::executableURL() const {
    auto path = executablePath();
    return path ? std::optional<URL>(URL::fileURLWithPath(*path)) : std::nullopt;
}

std::optional<std::string> Bundle::resourcePath() const {
    if (!contentsPath_) return std::nullopt;
    return *contentsPath_ + "/Resources";
}

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view extension,
                                                   std::string_view subdirectory) const {
    auto resources = resourcePath();
    const std::string file = resourceName(name, extension);
    // Any ".." in the name or subdirectory refuses the lookup.
    if (!resources || file.empty() || file.find("..") != std::string::npos || subdirectory.find("..") != std::string::npos)
        return std::nullopt;
    // The unlocalized Resources/sub/file comes first, then Resources/<loc>.lproj/sub/file in
    // preference order; the first that exists wins.
    std::vector<std::string> candidates{join(join(*resources, subdirectory), file)};
    for (const std::string& localization : preferredLocalizations())
        candidates.push_back(join(join(*resources + "/" + localization + ".lproj", subdirectory), file));
    for (const std::string& candidate : candidates) {
        if (FileManager::itemExists(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<URL> Bundle::URLForResource(std::string_view name, std::string_view extension,
                                          std::string_view subdirectory) const {
    auto path = pathForResource(name, extension, subdirectory);
    if (!path) return std::nullopt;
    // A resource that is a folder gets a directory file URL.
    return URL::fileURLWithPath(*path, isDirectory(*path));
}

std::vector<std::string> Bundle::localizations() const {
    std::vector<std::string> found;
    auto resources = resourcePath();
    if (!resources) return found;
    for (const std::string& name : FileManager::contentsOfDirectory(*resources).value_or(std::vector<std::string>{})) {
        // Only names longer than ".lproj" itself count, so "fr.lproj" gives "fr" and a bare
        // ".lproj" is skipped.
        if (name.size() > 6 && name.ends_with(".lproj")) found.push_back(name.substr(0, name.size() - 6));
    }
    return found;
}

std::vector<std::string> Bundle::preferredLocalizations() const {
    const std::vector<std::string> available = localizations();
    std::vector<std::string> ordered;
    auto take = [&](const std::string& candidate) {
        if (std::find(available.begin(), available.end(), candidate) != available.end() &&
            std::find(ordered.begin(), ordered.end(), candidate) == ordered.end())
            ordered.push_back(candidate);
    };
    // Each language is tried as given, with underscores, and by its base, so "pt-BR" tries
    // "pt-BR", "pt_BR", then "pt". take keeps only available names not yet listed.
    for (const std::string& language : preferredLanguages()) {
        std::string underscored = language;
        std::replace(underscored.begin(), underscored.end(), '-', '_');
        take(language);
        take(underscored);
        take(language.substr(0, language.find('-')));
    }
    // The development region (default "en") and then "Base" come last as fallbacks.
    take(stringForInfoDictionaryKey("CFBundleDevelopmentRegion").value_or("en"));
    take("Base");
    return ordered;
}

const StringTable* Bundle::table(const std::string& localization, const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto key = std::make_pair(localization, name);
    auto found = tables_.find(key);
    if (found == tables_.end()) {
        // resourcePath() is dereferenced unchecked; localizedString calls this only when
        // contentsPath_ is set.
        const std::string path = *resourcePath() + "/" + localization + ".lproj/" + name + ".strings";
        std::optional<StringTable> loaded;
        if (FileManager::itemExists(path)) {
            Ref<Error> error;
            loaded = StringTable::readFile(path, &error);
            if (!loaded) PF_LOG_ERROR("String table %@: %@", path, error->localizedDescription());
        }
        // A missing or unreadable table is cached as nullopt, so each localization and name pair
        // is looked for on disk once.
        found = tables_.emplace(std::move(key), std::move(loaded)).first;
    }
    return found->second ? &*found->second : nullptr;
}

std::string Bundle::localizedString(std::string_view key, std::string_view value, std::string_view tableName) const {
    if (contentsPath_) {
        const std::string name = tableName.empty() ? "Localizable" : std::string(tableName);
        // The first localization whose table has the key wins. Otherwise the result is the given
        // value, or the key itself when the value is empty.
        for (const std::string& localization : preferredLocalizations()) {
            if (const StringTable* strings = table(localization, name)) {
                if (const std::string* text = strings->find(key)) return *text;
            }
        }
    }
    return std::string(value.empty() ? key : value);
}

}  // namespace pf
