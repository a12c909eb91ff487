#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/Dictionary.h"

// JSON text of analytics payloads: strings, numbers (booleans as true/false), arrays,
// dictionaries with string keys, and the null placeholder. Anything else (data, dates,
// objects) has no JSON form: nothing.
// Thread rule: stateless; safe from any thread.
std::optional<std::string> AFXAnalyticsJSONText(const pf::Dictionary& payload);
