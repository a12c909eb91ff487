#pragma once

#include <string>
#include <string_view>

// User-facing texts of the framework. The framework is linked into each program rather
// than shipped as a bundle of its own, so its "Localizable" string table is the one in the
// program's main bundle; the text itself is the key and the fallback value. Texts with
// "%@" are formatted by the caller after the lookup.
// Thread rule: thread-safe (bundles are).
std::string AFXQuorixInterfaceLocalizedString(std::string_view text, std::string_view comment = {});
