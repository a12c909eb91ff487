#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/URL.h"

namespace pf {

// The final response of an HTTP exchange (after redirects): the URL it came from, the
// status code and the header fields in the order they arrived.
// Thread rule: immutable; share it freely.
class HTTPURLResponse : public Object {
    PF_DECLARE_CLASS(HTTPURLResponse)

public:
    using HeaderFields = std::vector<std::pair<std::string, std::string>>;

    static Ref<HTTPURLResponse> make(URL url, int statusCode, HeaderFields headers);

    const URL& url() const { return url_; }
    int statusCode() const { return statusCode_; }
    const HeaderFields& headerFields() const { return headers_; }
    // Every field by name, repeated fields joined with ", ".
    Dictionary allHeaderFields() const;
    // The field's value (repeated ones joined), looked up without regard to letter case.
    std::optional<std::string> valueForHTTPHeaderField(std::string_view name) const;
    // Content-Length, or -1 when the server did not say.
    std::int64_t expectedContentLength() const;
    // The media type of Content-Type without parameters, lower-case ("application/zip").
    std::string mimeType() const;

    // "not found" for 404 and so on.
    static std::string localizedStringForStatusCode(int statusCode);

    std::string description() const override;

private:
    HTTPURLResponse() = default;

    URL url_;
    int statusCode_ = 0;
    HeaderFields headers_;
};

}  // namespace pf
