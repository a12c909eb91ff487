#pragma once

#include <string>
#include <vector>

namespace pf {

// The user's preferred languages, most preferred first, as language identifiers
// ("de-DE", "fr", "en"): the entries of $LANGUAGE, then the language of $LC_ALL,
// $LC_MESSAGES or $LANG (the first that is set), without encodings or modifiers and
// without duplicates. The "C" and "POSIX" locales stand for "en", which is also the
// answer when nothing is set.
// Thread rule: stateless; safe from any thread (as long as nobody changes the environment).
std::vector<std::string> preferredLanguages();

// "de_DE.UTF-8@euro" -> "de-DE"; "C" and "POSIX" -> "en"; "" when nothing is left.
std::string languageIdentifierFromLocaleName(std::string name);

}  // namespace pf
