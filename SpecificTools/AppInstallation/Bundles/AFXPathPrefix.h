#pragma once

#include <string_view>

// Whether `path` is `prefix` or lies below it: the prefix must end at a path component
// boundary, so "/applications2/x.app" is not below "/applications". A prefix with a
// trailing slash works the same. Compares bytes exactly (callers lower-case both sides
// where case must not matter).
// Thread rule: stateless; safe from any thread.
inline bool AFXPathHasPrefix(std::string_view path, std::string_view prefix) {
    while (prefix.size() > 1 && prefix.back() == '/') prefix.remove_suffix(1);
    if (prefix.empty() || !path.starts_with(prefix)) return false;
    return path.size() == prefix.size() || prefix == "/" || path[prefix.size()] == '/';
}
