#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/Value.h"

namespace pf {

class UserDefaultsDomain;

// User defaults: property-list values by key in a named domain, shared by every process
// of the user and kept in <Preferences folder>/<domain>.plist (see UserDefaultsDomain for
// how sharing and crash safety work). A lookup answers the domain's stored value, else
// the registered default (registerDefaults(), shared by all instances of this process and
// never stored). Every change is written through at once, so another process sees it as
// soon as the call returns.
//
// The standard domain is the main bundle's identifier, or the program's name outside a
// bundle; suites name other domains. Domain names are file names: letters, digits, ".",
// "-" and "_", not beginning with "." — anything else is refused.
//
// Thread rule: thread-safe.
class UserDefaults {
public:
    static Ref<UserDefaults> standardUserDefaults();
    // Null when the name is not a valid domain name.
    static Ref<UserDefaults> withSuiteName(std::string_view suiteName);
    static bool isValidDomainName(std::string_view name);
    static std::string standardDomainName();
    static std::string pathForDomain(std::string_view domain);
    // The domains stored for this user, sorted.
    static std::vector<std::string> persistentDomainNames();

    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::string& domainName() const { return domain_; }

    Value objectForKey(std::string_view key) const;
    // A string, or a number's text.
    std::optional<std::string> stringForKey(std::string_view key) const;
    // Numbers by value; strings beginning with Y, y, T, t or a non-zero digit are true.
    bool boolForKey(std::string_view key) const;
    // Numbers by value; strings by their leading number; 0 otherwise.
    std::int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    std::optional<Array> arrayForKey(std::string_view key) const;
    std::optional<Dictionary> dictionaryForKey(std::string_view key) const;
    std::optional<Data> dataForKey(std::string_view key) const;
    std::optional<Date> dateForKey(std::string_view key) const;
    // File URLs are stored as their paths, other URLs as their text.
    std::optional<URL> URLForKey(std::string_view key) const;

    // Stores a property-list value (nil removes the key). A value that is not a property
    // list is refused with an error and changes nothing.
    bool setObject(const Value& value, std::string_view key, Ref<Error>* error = nullptr);
    bool setURL(const URL& url, std::string_view key, Ref<Error>* error = nullptr);
    bool removeObjectForKey(std::string_view key, Ref<Error>* error = nullptr);
    // Several changes in one write (nil values remove their keys).
    bool setValues(const Dictionary& changes, Ref<Error>* error = nullptr);
    bool removeObjectsForKeys(const std::vector<std::string>& keys, Ref<Error>* error = nullptr);
    // Removes the whole stored domain.
    bool removePersistentDomain(Ref<Error>* error = nullptr);

    // Defaults used when the domain has no value for a key. Later registrations of a key
    // replace earlier ones.
    static void registerDefaults(const Dictionary& defaults);
    // The stored values over the registered defaults.
    Dictionary dictionaryRepresentation() const;
    // The stored values only.
    Dictionary persistentValues() const;
    // Changes are written through as they are made, and reads notice other processes'
    // writes by themselves; synchronize() is kept for callers that want to be explicit.
    bool synchronize() const;

private:
    friend struct ObjectAccess;
    explicit UserDefaults(std::string domain);
    UserDefaultsDomain& store() const;

    std::string domain_;
};

}  // namespace pf
