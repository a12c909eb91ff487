#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Dictionary.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/Value.h"

// Teaser versions: today a dotted string starting "0." ("0.5"); formerly one positive
// integer (5). These convert between the two forms and read a teaser bundle's version.
// Thread rule: stateless; safe from any thread.

// "0.<number>".
std::string AFXTeaserVersionFromOldTeaserVersion(std::int64_t oldVersion);
// The last dot-separated part whose value is above 0 ("0.5.0" gives 5); 0 when none is.
std::int64_t AFXTeaserVersionToOldTeaserVersion(std::string_view version);
// The value when it is a string, else nullopt.
std::optional<std::string> AFXTeaserAppVersionMake(const pf::Value& value);
// "AFXTeaserInternalVersion" of an Info.plist, when it is a string.
std::optional<std::string> AFXTeaserAppVersionFromInfoDictionary(const pf::Dictionary& info);
std::optional<std::string> AFXTeaserAppVersionFromBundleAtURL(const pf::URL& bundleURL);

// The version a teaser answers: the stored string, else one made from the stored number,
// else "0.0"; and the number: the stored one, else one made from the string, else 0.
std::string AFXTeaserVersionString(const std::optional<std::string>& version, const std::optional<std::int64_t>& oldVersion);
std::int64_t AFXTeaserOldVersionNumber(const std::optional<std::string>& version, const std::optional<std::int64_t>& oldVersion);
