#pragma once

#include <map>
#include <string>
#include <string_view>

namespace store {

// A request as the store's handlers see it. Header names are lower-case.
// Value type.
struct StoreRequest {
    std::string method;
    std::string path;  // decoded, without the query
    std::string target;  // the request target as sent: path and query, still encoded
    std::multimap<std::string, std::string> headers;
    std::multimap<std::string, std::string> query;
    std::string body;
    std::string remoteAddress;

    // The first value of a header (any letter case), or "".
    std::string_view header(std::string_view name) const;
    std::string_view queryValue(std::string_view name) const;
};

}  // namespace store
