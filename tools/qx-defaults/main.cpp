// qx-defaults: reads and writes the user defaults of any domain from the command line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/System/Encoding.h"
#include "Platform/System/PropertyList.h"
#include "Platform/System/UserDefaults.h"

namespace {

constexpr int kOK = 0, kMissing = 1, kUsage = 2;  // a failed write also answers 1

constexpr const char* kHelp = R"(Usage: qx-defaults <command> ...

  qx-defaults read <domain> [<key>]      print a domain, or one value of it
  qx-defaults write <domain> <key> <value>
                                         store a value; <value> is one of
      <text> | -string <text>            a string
      -int <integer>                     a signed 64-bit integer
      -float <number>                    a real number
      -bool true|false|yes|no|1|0        a boolean
      -data <hex>                        bytes, as hexadecimal digits
      -plist <property list>             any value, as an XML property list
  qx-defaults delete <domain> [<key>]    remove one key, or the whole domain
  qx-defaults domains                    list the stored domains (also: list)

Domains are stored in $XDG_CONFIG_HOME/quorix/preferences/<domain>.plist.
Exit status: 0 done, 1 no such domain or key (or the change couldn't be stored),
2 usage error.
)";

// Prints the problem plus a pointer to --help on stderr and returns kUsage, so callers can return
// its result directly. The tests expect every status-2 exit to mention --help.
int usage(const std::string& problem) {
    std::fprintf(stderr, "qx-defaults: %s\nRun \"qx-defaults --help\" for usage.\n", problem.c_str());
    return kUsage;
}

// Parses the whole text as a base-10 int64 for -int and -integer, otherwise as a double. Trailing
// characters reject it: "12abc" stops at 'a'. An out-of-range value also rejects it, because errno
// gets set.
std::optional<pf::Value> parseNumber(std::string_view type, const std::string& text) {
    // Empty text is rejected up front because strtoll and strtod would consume nothing, leave end
    // on the terminator and yield 0.
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    // errno is cleared first because the conversions set it only on failure.
    errno = 0;
    if (type == "-int" || type == "-integer") {
        const long long number = std::strtoll(text.c_str(), &end, 10);
        if (*end || errno) return std::nullopt;
        return pf::Value(static_cast<std::int64_t>(number));
    }
    const double number = std::strtod(text.c_str(), &end);
    if (*end || errno) return std::nullopt;
    return pf::Value(number);
}

// The value of "write" from its arguments; nullopt (after telling why) when they are bad.
std::optional<pf::Value> parseValue(const std::vector<std::string>& words) {
    // A lone word that doesn't start with '-' is plain text, and so is an empty word; text that
    // begins with '-' needs -string. A lone "-int" therefore falls through to the next check and
    // is a usage error.
    if (words.size() == 1 && (words[0].empty() || words[0][0] != '-')) return pf::Value(words[0]);
    // The comma expression prints the usage message and then returns nullopt.
    if (words.size() != 2) return usage("write takes one value (see --help)"), std::nullopt;
    const std::string& type = words[0];
    const std::string& text = words[1];
    if (type == "-string") return pf::Value(text);
    if (type == "-int" || type == "-integer" || type == "-float") {
        auto number = parseNumber(type, text);
        if (!number) usage("not a number: " + text);
        return number;
    }
    if (type == "-bool" || type == "-boolean") {
        // Only these exact spellings are accepted, so "True" or "maybe" is a usage error.
        if (text == "true" || text == "yes" || text == "YES" || text == "1") return pf::Value(true);
        if (text == "false" || text == "no" || text == "NO" || text == "0") return pf::Value(false);
        return usage("not a boolean: " + text), std::nullopt;
    }
    if (type == "-data") {
        // For example, 00ff10 decodes to the three bytes 0, 255 and 16.
        auto bytes = pf::hexDecode(text);
        if (!bytes) usage("not hexadecimal data: " + text);
        return bytes ? std::optional<pf::Value>(pf::Value(*bytes)) : std::nullopt;
    }
    if (type == "-plist") {
        pf::Ref<pf::Error> error;
        auto value = pf::PropertyList::fromData(pf::Data::fromString(text), &error);
        if (!value) usage(error->localizedDescription());
        return value;
    }
    return usage("unknown value type " + type), std::nullopt;
}

// Strings print bare, without quotes; any other value prints its description, so true prints as 1.
std::string printable(const pf::Value& value) {
    return value.string() ? *value.string() : value.description();
}

// Returns null for names UserDefaults refuses, such as ../escape in the tests, after reporting it
// as a usage error; callers then just return kUsage.
pf::Ref<pf::UserDefaults> openDomain(const std::string& name) {
    auto defaults = pf::UserDefaults::withSuiteName(name);
    if (!defaults) usage("not a valid domain name: \"" + name + "\"");
    return defaults;
}

int read(const std::vector<std::string>& args) {
    if (args.size() < 1 || args.size() > 2) return usage("read takes a domain and an optional key");
    auto defaults = openDomain(args[0]);
    if (!defaults) return kUsage;
    const pf::Dictionary values = defaults->persistentValues();
    // A domain with no stored values is reported as nonexistent, with status 1.
    if (values.empty()) {
        std::fprintf(stderr, "qx-defaults: the domain %s does not exist\n", args[0].c_str());
        return kMissing;
    }
    if (args.size() == 1) {
        // With no key, the whole dictionary is printed through its description.
        std::printf("%s\n", pf::Value(values).description().c_str());
        return kOK;
    }
    const pf::Value* value = values.find(std::string_view(args[1]));
    if (!value) {
        std::fprintf(stderr, "qx-defaults: the domain %s has no key %s\n", args[0].c_str(), args[1].c_str());
        return kMissing;
    }
    std::printf("%s\n", printable(*value).c_str());
    return kOK;
}

int write(const std::vector<std::string>& args) {
    if (args.size() < 3) return usage("write takes a domain, a key and a value");
    auto defaults = openDomain(args[0]);
    if (!defaults) return kUsage;
    // Everything after the key goes to parseValue, which rejects more than one value form.
    auto value = parseValue(std::vector<std::string>(args.begin() + 2, args.end()));
    if (!value) return kUsage;
    pf::Ref<pf::Error> error;
    // A value that parses but can't be stored answers 1, not 2.
    if (!defaults->setObject(*value, args[1], &error)) {
        std::fprintf(stderr, "qx-defaults: %s\n", error->localizedDescription().c_str());
        return kMissing;
    }
    return kOK;
}

int remove(const std::vector<std::string>& args) {
    if (args.size() < 1 || args.size() > 2) return usage("delete takes a domain and an optional key");
    auto defaults = openDomain(args[0]);
    if (!defaults) return kUsage;
    const pf::Dictionary values = defaults->persistentValues();
    // Presence is checked before deleting, so removing an absent key or an empty domain answers 1
    // instead of quietly succeeding.
    const bool present = args.size() == 1 ? !values.empty() : values.contains(pf::Value(args[1]));
    if (!present) {
        std::fprintf(stderr, "qx-defaults: nothing to delete in %s\n", args[0].c_str());
        return kMissing;
    }
    pf::Ref<pf::Error> error;
    // One argument removes the whole persistent domain; two remove a single key.
    const bool done = args.size() == 1 ? defaults->removePersistentDomain(&error) : defaults->removeObjectForKey(args[1], &error);
    if (!done) {
        std::fprintf(stderr, "qx-defaults: %s\n", error->localizedDescription().c_str());
        return kMissing;
    }
    return kOK;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage("no command given");
    const std::string command = args.front();
    // The command word is dropped, so each handler sees only its own arguments, starting with the
    // domain.
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kHelp, stdout);
        return kOK;
    }
    if (command == "read") return read(args);
    if (command == "write") return write(args);
    if (command == "delete") return remove(args);
    if (command == "domains" || command == "list") {
        if (!args.empty()) return usage(command + " takes no arguments");
        // Prints the names in the order persistentDomainNames returns them, one per line.
        for (const std::string& domain : pf::UserDefaults::persistentDomainNames()) std::printf("%s\n", domain.c_str());
        return kOK;
    }
    return usage("unknown command " + command);
}
