/*
 * Turns the POSIX locale variables into an ordered list of language identifiers without
 * duplicates, passing each candidate through languageIdentifierFromLocaleName.
 */
#include "Platform/System/Locale.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace pf {

std::string languageIdentifierFromLocaleName(std::string name) {
    // Cuts at the first '.' or '@': "de_DE.UTF-8@euro" keeps "de_DE". With neither present, find
    // returns npos and the whole name stays.
    name = name.substr(0, name.find_first_of(".@"));
    if (name == "C" || name == "POSIX") return "en";
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

std::vector<std::string> preferredLanguages() {
    std::vector<std::string> languages;
    // Empty identifiers, for example from "fr::de", and repeats are dropped, so the first
    // occurrence keeps its rank.
    auto add = [&](std::string identifier) {
        if (!identifier.empty() && std::find(languages.begin(), languages.end(), identifier) == languages.end())
            languages.push_back(std::move(identifier));
    };
    if (const char* list = std::getenv("LANGUAGE")) {
        std::string_view rest(list);
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            add(languageIdentifierFromLocaleName(std::string(rest.substr(0, colon))));
            // The last entry has no colon after it, so npos ends the loop with an empty rest.
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    // Only the first of these that is set and non-empty counts; the break skips the rest.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) {
            add(languageIdentifierFromLocaleName(value));
            break;
        }
    }
    if (languages.empty()) languages.push_back("en");
    return languages;
}

}  // namespace pf
