/*
 * Builds immutable HTTP responses and answers header questions from the ordered field list.
 * Lookups scan that list without regard to letter case and join repeated fields with ", ". The
 * header dictionary, Content-Length, media type and description views all read through that single
 * lookup.
 */
#include "Platform/Net/HTTPURLResponse.h"

#include <cctype>
#include <charconv>

#include "Platform/Net/URLRequest.h"

namespace pf {

PF_DEFINE_CLASS(HTTPURLResponse, Object)

Ref<HTTPURLResponse> HTTPURLResponse::make(URL url, int statusCode, HeaderFields headers) {
    auto response = ObjectAccess::make<HTTPURLResponse>();
    response->url_ = std::move(url);
    response->statusCode_ = statusCode;
    response->headers_ = std::move(headers);
    return response;
}

Dictionary HTTPURLResponse::allHeaderFields() const {
    Dictionary fields;
    for (const auto& [name, value] : headers_) {
        // A name's repeats were already joined into its first occurrence by the lookup, so they
        // are skipped. For example, Set-Cookie fields "a" then "b" give one key with "a, b".
        if (fields.contains(Value(name))) continue;
        // Dereferencing is valid because the name came from headers_, so the lookup finds at least
        // this field.
        fields.set(Value(name), Value(*valueForHTTPHeaderField(name)));
    }
    return fields;
}

std::optional<std::string> HTTPURLResponse::valueForHTTPHeaderField(std::string_view name) const {
    std::optional<std::string> joined;
    for (const auto& [field, value] : headers_) {
        if (!URLRequest::equalFieldNames(field, name)) continue;
        // For example, Accept fields "x" and "y" give "x, y"; a name that never appears leaves the
        // optional empty.
        if (joined) {
            *joined += ", ";
            *joined += value;
        } else {
            joined = value;
        }
    }
    return joined;
}

std::int64_t HTTPURLResponse::expectedContentLength() const {
    const auto text = valueForHTTPHeaderField("Content-Length");
    if (!text) return -1;
    std::int64_t length = -1;
    // from_chars must consume the whole text: "1024" gives 1024, while "12abc", an empty value, an
    // out-of-range number, a negative number or joined repeats such as "10, 10" all give -1.
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), length);
    if (ec != std::errc() || end != text->data() + text->size() || length < 0) return -1;
    return length;
}

std::string HTTPURLResponse::mimeType() const {
    std::string type = valueForHTTPHeaderField("Content-Type").value_or("");
    // "Application/ZIP ; name=a" becomes "Application/ZIP " here, then trailing spaces are trimmed
    // and the result is lower-cased to "application/zip". Without ';', find returns npos and the
    // whole value is kept.
    type = type.substr(0, type.find(';'));
    while (!type.empty() && type.back() == ' ') type.pop_back();
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type;
}

std::string HTTPURLResponse::localizedStringForStatusCode(int statusCode) {
    switch (statusCode) {
        case 200: return "no error";
        case 201: return "created";
        case 204: return "no content";
        case 206: return "partial content";
        case 301: return "moved permanently";
        case 302: return "found";
        case 304: return "not modified";
        case 400: return "bad request";
        case 401: return "unauthorized";
        case 403: return "forbidden";
        case 404: return "not found";
        case 405: return "method not allowed";
        case 408: return "request timed out";
        case 410: return "no longer exists";
        case 416: return "requested range not satisfiable";
        case 429: return "too many requests";
        case 500: return "internal server error";
        case 502: return "bad gateway";
        case 503: return "service unavailable";
        case 504: return "gateway timed out";
        default: break;
    }
    // Codes without their own text fall back to their hundreds class: 418 gives "client error",
    // and 99 or 600 gives "unknown status".
    if (statusCode >= 100 && statusCode < 200) return "informational";
    if (statusCode >= 200 && statusCode < 300) return "success";
    if (statusCode >= 300 && statusCode < 400) return "redirected";
    if (statusCode >= 400 && statusCode < 500) return "client error";
    if (statusCode >= 500 && statusCode < 600) return "server error";
    return "unknown status";
}

std::string HTTPURLResponse::description() const {
    return Object::description() + " { URL: " + url_.absoluteString() + " } { Status Code: " +
           std::to_string(statusCode_) + ", Headers " + allHeaderFields().description() + " }";
}

}  // namespace pf
