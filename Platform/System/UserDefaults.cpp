/*
 * Maps a domain name to "<name>.plist" in the user's Preferences folder and runs every read and
 * write through the UserDefaultsDomain object that forPath() shares for that path. All typed
 * getters go through objectForKey(), which looks at the stored dictionary first and only then,
 * under a process-wide mutex, at the registered defaults. Setters check each value as a property
 * list before passing a list of key/value pairs to UserDefaultsDomain::apply(), where a nil Value
 * means removal. Suite names and the names listed by persistentDomainNames() must both pass
 * isValidDomainName().
 */
#include "Platform/System/UserDefaults.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "Platform/System/Bundle.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/PropertyList.h"
#include "Platform/System/SearchPaths.h"
#include "Platform/System/UserDefaultsDomain.h"

namespace pf {
namespace {

// With this cap the stored file name "<name>.plist" is at most 206 characters long.
constexpr std::size_t kMaximumDomainNameLength = 200;

// Registered defaults belong to the process, not to an instance: every UserDefaults and every
// thread reads the same dictionary, and the mutex guards it.
struct RegisteredDefaults {
    std::mutex mutex;
    Dictionary values;
};

// Allocated once and never deleted, so the registry still works in code that runs during static
// destruction.
RegisteredDefaults& registered() {
    static auto* shared = new RegisteredDefaults;
    return *shared;
}

std::string programName() {
    char buffer[PATH_MAX + 1];
    // readlink() writes no terminating NUL, so the string is built from the returned length only;
    // a failure or an empty result yields "unknown".
    const ssize_t length = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    if (length <= 0) return "unknown";
    std::string name = FileManager::lastPathComponent(std::string(buffer, static_cast<std::size_t>(length)));
    // Each character outside the domain-name set becomes "_", so "my app(2)" becomes "my_app_2_".
    std::replace_if(name.begin(), name.end(), [](char c) { return !(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'); }, '_');
    // A name that is empty or starts with "." would fail isValidDomainName(), so "_" is put in
    // front: ".hidden" becomes "_.hidden".
    if (name.empty() || name.front() == '.') name.insert(0, "_");
    return name;
}

}  // namespace

UserDefaults::UserDefaults(std::string domain) : domain_(std::move(domain)) {}

bool UserDefaults::isValidDomainName(std::string_view name) {
    // A "." is allowed anywhere except first, so "com.quorix.Tests" passes, while "../escape"
    // fails on its "/" and ".hidden" fails on its first character.
    if (name.empty() || name.size() > kMaximumDomainNameLength || name.front() == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    });
}

std::string UserDefaults::standardDomainName() {
    auto identifier = Bundle::mainBundle()->bundleIdentifier();
    // The identifier is used only if it is itself a valid file name; otherwise the executable's
    // name is used.
    if (identifier && isValidDomainName(*identifier)) return *identifier;
    return programName();
}

Ref<UserDefaults> UserDefaults::standardUserDefaults() {
    // A function-local static is built once, on the first call, so later changes to the bundle or
    // the program name do not rename the standard domain.
    static const Ref<UserDefaults> standard = make<UserDefaults>(standardDomainName());
    return standard;
}

Ref<UserDefaults> UserDefaults::withSuiteName(std::string_view suiteName) {
    // Refusing here means no suite name can carry "/" or a leading "." into the path that
    // pathForDomain() builds.
    if (!isValidDomainName(suiteName)) return nullptr;
    return make<UserDefaults>(std::string(suiteName));
}

std::string UserDefaults::pathForDomain(std::string_view domain) {
    // Rebuilt on each call from searchPath(), so the result always matches whatever that folder
    // resolves to right now.
    return searchPath(SearchPathDirectory::Preferences, UserDomainMask) + "/" + std::string(domain) + ".plist";
}

std::vector<std::string> UserDefaults::persistentDomainNames() {
    std::vector<std::string> domains;
    const auto names = FileManager::contentsOfDirectory(searchPath(SearchPathDirectory::Preferences, UserDomainMask));
    for (const std::string& name : names.value_or(std::vector<std::string>{})) {
        // 6 is the length of ".plist"; "<name>.plist.lock" and "<name>.plist.corrupt-…" don't end
        // in ".plist", so they are skipped.
        if (name.ends_with(".plist") && isValidDomainName(name.substr(0, name.size() - 6)))
            domains.push_back(name.substr(0, name.size() - 6));
    }
    return domains;
}

// Looked up on each use, so that a program (or test) that moves its preferences folder
// through the environment is followed.
UserDefaultsDomain& UserDefaults::store() const {
    // Each thread keeps one domain Ref, which keeps that domain's cache alive between calls; a
    // thread switching between two domains calls forPath() on each switch, and forPath() hands
    // back the shared object while any Ref to it exists.
    thread_local Ref<UserDefaultsDomain> last;
    const std::string path = pathForDomain(domain_);
    // Paths are compared rather than domain names because one name maps to a new path once the
    // Preferences folder moves.
    if (!last || last->path() != path) last = UserDefaultsDomain::forPath(path);
    return *last;
}

Value UserDefaults::objectForKey(std::string_view key) const {
    // values() refreshes from disk when needed and returns the dictionary by value, so the lookups
    // below hold no domain lock.
    const Dictionary stored = store().values();
    if (const Value* value = stored.find(key)) return *value;
    RegisteredDefaults& defaults = registered();
    std::lock_guard lock(defaults.mutex);
    const Value* value = defaults.values.find(key);
    // A key found in neither place gives a nil Value, which each typed getter turns into its own
    // default.
    return value ? *value : Value();
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    const Value value = objectForKey(key);
    if (value.string()) return *value.string();
    // A number yields its description, so a stored 12 reads as "12".
    if (value.number()) return value.number()->description();
    return std::nullopt;
}

bool UserDefaults::boolForKey(std::string_view key) const {
    const Value value = objectForKey(key);
    // Strings are trimmed step by step: " 007" loses its space, then leading zeros down to one
    // character, leaving "7", which is true; "0" stays "0" and is false; "-3" becomes "3" and is
    // true; "NO" starts with 'N' and is false.
    if (value.number()) return value.boolValue();
    if (!value.string()) return false;
    std::string_view text = value.stringView();
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
    if (text.empty()) return false;
    const char c = text.front();
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
    const Value value = objectForKey(key);
    if (value.number()) return value.int64Value();
    // strtoll skips leading blanks and stops at the first non-digit, so " 7" gives 7, "-3" gives
    // -3, and "YES" gives 0.
    if (value.string()) return std::strtoll(value.string()->c_str(), nullptr, 10);
    return 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
    const Value value = objectForKey(key);
    if (value.number()) return value.doubleValue();
    if (value.string()) return std::strtod(value.string()->c_str(), nullptr);
    return 0;
}

std::optional<Array> UserDefaults::arrayForKey(std::string_view key) const {
    const Value value = objectForKey(key);
    return value.array() ? std::optional<Array>(*value.array()) : std::nullopt;
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
    const Value value = objectForKey(key);
    return value.dictionary() ? std::optional<Dictionary>(*value.dictionary()) : std::nullopt;
}

std::optional<Data> UserDefaults::dataForKey(std::string_view key) const {
    const Value value = objectForKey(key);
    return value.data() ? std::optional<Data>(*value.data()) : std::nullopt;
}

std::optional<Date> UserDefaults::dateForKey(std::string_view key) const {
    const Value value = objectForKey(key);
    return value.date() ? std::optional<Date>(*value.date()) : std::nullopt;
}

std::optional<URL> UserDefaults::URLForKey(std::string_view key) const {
    const Value value = objectForKey(key);
    // A stored URL value is returned unchanged; otherwise a non-empty string is read back the way
    // setURL() stores URLs.
    if (value.url()) return *value.url();
    if (!value.string() || value.string()->empty()) return std::nullopt;
    const std::string& text = *value.string();
    // A leading "/" or "~" marks a path: "~" is expanded first, then the result becomes a file
    // URL; any other text is parsed as a URL.
    if (text.front() == '/' || text.front() == '~') return URL::fileURLWithPath(expandTildeInPath(text));
    return URL::fromString(text);
}

bool UserDefaults::setObject(const Value& value, std::string_view key, Ref<Error>* error) {
    // Key and value are checked together as a one-entry dictionary, which is the shape written to
    // disk; nil skips the check because it means removal.
    if (!value.isNil() && !PropertyList::isValidPropertyList(Value(Dictionary{{Value(key), value}}), error)) return false;
    return store().apply({{std::string(key), value}}, error);
}

bool UserDefaults::setURL(const URL& url, std::string_view key, Ref<Error>* error) {
    // An invalid URL removes the key rather than storing it.
    if (!url.isValid()) return removeObjectForKey(key, error);
    // File URLs are saved as bare paths, so the leading "/" rule in URLForKey() turns them back
    // into file URLs.
    return setObject(Value(url.isFileURL() ? url.path() : url.absoluteString()), key, error);
}

bool UserDefaults::removeObjectForKey(std::string_view key, Ref<Error>* error) {
    return store().apply({{std::string(key), Value()}}, error);
}

bool UserDefaults::setValues(const Dictionary& changes, Ref<Error>* error) {
    std::vector<std::pair<std::string, Value>> list;
    for (const auto& [key, value] : changes) {
        // A key that isn't a string stops the loop before anything is written; the whole
        // dictionary is then validated to fill error, and that result is returned.
        if (!key.string()) return PropertyList::isValidPropertyList(Value(changes), error);
        // Every value is checked before apply() runs, so one bad entry leaves the domain
        // unchanged, which the tests check.
        if (!value.isNil() && !PropertyList::isValidPropertyList(Value(Dictionary{{key, value}}), error)) return false;
        list.emplace_back(*key.string(), value);
    }
    // All changes go through one apply() call, which is one locked read-modify-write of the file.
    return store().apply(list, error);
}

bool UserDefaults::removeObjectsForKeys(const std::vector<std::string>& keys, Ref<Error>* error) {
    std::vector<std::pair<std::string, Value>> list;
    // A nil Value for each key asks apply() to remove it.
    for (const std::string& key : keys) list.emplace_back(key, Value());
    return store().apply(list, error);
}

bool UserDefaults::removePersistentDomain(Ref<Error>* error) {
    return store().remove(error);
}

void UserDefaults::registerDefaults(const Dictionary& defaults) {
    RegisteredDefaults& shared = registered();
    std::lock_guard lock(shared.mutex);
    // set() replaces an existing entry, so the latest registration of a key wins.
    for (const auto& [key, value] : defaults) shared.values.set(key, value);
}

Dictionary UserDefaults::dictionaryRepresentation() const {
    Dictionary merged;
    {
        RegisteredDefaults& shared = registered();
        std::lock_guard lock(shared.mutex);
        // The registered values are copied under their lock, and the stored values are laid over
        // them afterwards, so stored keys win and the file read runs without this mutex held.
        merged = shared.values;
    }
    for (const auto& [key, value] : store().values()) merged.set(key, value);
    return merged;
}

Dictionary UserDefaults::persistentValues() const {
    return store().values();
}

bool UserDefaults::synchronize() const {
    // Only forces a refresh from disk; the values are thrown away and the result is always true.
    store().values();
    return true;
}

}  // namespace pf
