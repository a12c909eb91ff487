#pragma once

#include <string>
#include <utility>
#include <vector>

namespace store {

// What a handler answers. The body is sent with the request path's fault applied, like
// every other answer of the server.
// Value type.
struct StoreResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

}  // namespace store
