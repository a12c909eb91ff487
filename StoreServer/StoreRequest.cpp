/*
 * Looks up request headers and query parameters, returning views into the request's own strings,
 * or empty views when nothing matches.
 */
#include "StoreServer/StoreRequest.h"

#include <cctype>

namespace store {

std::string_view StoreRequest::header(std::string_view name) const {
    // Lower-cases the asked name because stored header names are lower-case; query names must
    // match exactly.
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto found = headers.find(lower);
    return found == headers.end() ? std::string_view() : std::string_view(found->second);
}

std::string_view StoreRequest::queryValue(std::string_view name) const {
    const auto found = query.find(std::string(name));
    return found == query.end() ? std::string_view() : std::string_view(found->second);
}

}  // namespace store
