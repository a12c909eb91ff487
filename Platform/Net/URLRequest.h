#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/URL.h"

namespace pf {

// What to load: a URL with a method, header fields, an optional body and the time-out
// (seconds without any bytes moving, see URLSession). Header names compare without
// regard to letter case; setting a field replaces every earlier value of it.
// Value type.
class URLRequest {
public:
    enum class CachePolicy {
        UseProtocolCachePolicy = 0,
        ReloadIgnoringLocalCacheData = 1,  // what downloads of fresh archives ask for
    };
    using HeaderFields = std::vector<std::pair<std::string, std::string>>;

    URLRequest() = default;
    explicit URLRequest(URL url, CachePolicy cachePolicy = CachePolicy::UseProtocolCachePolicy,
                        std::optional<double> timeoutInterval = std::nullopt);

    const URL& url() const { return url_; }
    void setURL(URL url) { url_ = std::move(url); }
    const std::string& httpMethod() const { return method_; }
    void setHTTPMethod(std::string method);
    const Data& httpBody() const { return body_; }
    void setHTTPBody(Data body) { body_ = std::move(body); }
    CachePolicy cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(CachePolicy policy) { cachePolicy_ = policy; }
    // Seconds; none: the session configuration's time-out.
    std::optional<double> timeoutInterval() const { return timeoutInterval_; }
    void setTimeoutInterval(std::optional<double> seconds) { timeoutInterval_ = seconds; }

    const HeaderFields& allHTTPHeaderFields() const { return headers_; }
    std::optional<std::string> valueForHTTPHeaderField(std::string_view name) const;
    // Replaces the field (none removes it). Names and values with line breaks are refused.
    void setValueForHTTPHeaderField(std::optional<std::string> value, std::string_view name);
    // Adds a value; an existing field gets it appended after a comma.
    void addValueForHTTPHeaderField(std::string_view value, std::string_view name);

    bool operator==(const URLRequest& other) const = default;
    std::string description() const;

    static bool equalFieldNames(std::string_view a, std::string_view b);

private:
    URL url_;
    std::string method_ = "GET";
    HeaderFields headers_;
    Data body_;
    CachePolicy cachePolicy_ = CachePolicy::UseProtocolCachePolicy;
    std::optional<double> timeoutInterval_;
};

}  // namespace pf
