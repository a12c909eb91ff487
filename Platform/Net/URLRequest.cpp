/*
 * Implements the request's checks and header-field storage. Header fields live in an ordered
 * vector of name/value pairs, and every lookup and update matches names through equalFieldNames,
 * which ignores ASCII letter case, so "Accept" and "accept" are one field. The setters leave the
 * request unchanged when a method or field name is not a token, or when a value contains CR, LF or
 * NUL.
 */
#include "Platform/Net/URLRequest.h"

#include <algorithm>
#include <cctype>

namespace pf {

namespace {

// Refuses CR, LF and NUL, characters that would end or break a header line once the fields are
// written out.
bool isSafeFieldText(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// A token here is any non-empty run of visible ASCII (33 to 126) without a colon: "GET" passes,
// and "MY METHOD" fails on the space (32).
bool isToken(std::string_view name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 32 && u < 127 && c != ':';
    });
}

}  // namespace

URLRequest::URLRequest(URL url, CachePolicy cachePolicy, std::optional<double> timeoutInterval)
    : url_(std::move(url)), cachePolicy_(cachePolicy), timeoutInterval_(timeoutInterval) {}

void URLRequest::setHTTPMethod(std::string method) {
    if (isToken(method)) method_ = std::move(method);
}

// Lengths are compared first, so names of different sizes return false before any per-byte tolower
// comparison.
bool URLRequest::equalFieldNames(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<std::string> URLRequest::valueForHTTPHeaderField(std::string_view name) const {
    for (const auto& [field, value] : headers_) {
        if (equalFieldNames(field, name)) return value;
    }
    return std::nullopt;
}

void URLRequest::setValueForHTTPHeaderField(std::optional<std::string> value, std::string_view name) {
    if (!isToken(name) || (value && !isSafeFieldText(*value))) return;
    // Every entry with that name is removed before adding, so the field ends up once, at the end
    // of the list; a null value only removes it.
    std::erase_if(headers_, [&](const auto& entry) { return equalFieldNames(entry.first, name); });
    if (value) headers_.emplace_back(std::string(name), std::move(*value));
}

void URLRequest::addValueForHTTPHeaderField(std::string_view value, std::string_view name) {
    if (!isToken(name) || !isSafeFieldText(value)) return;
    for (auto& [field, existing] : headers_) {
        if (equalFieldNames(field, name)) {
            // Joins onto the first matching entry: adding "gzip" to "Accept-Encoding: br" gives
            // "br,gzip".
            existing += ",";
            existing += value;
            return;
        }
    }
    headers_.emplace_back(std::string(name), std::string(value));
}

std::string URLRequest::description() const {
    return "<URLRequest> { URL: " + url_.absoluteString() + ", method: " + method_ + " }";
}

}  // namespace pf
