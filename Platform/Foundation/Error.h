#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Object.h"

namespace pf {

// Standard user-info keys of errors.
namespace ErrorKey {
inline constexpr std::string_view LocalizedDescription = "LocalizedDescription";
inline constexpr std::string_view LocalizedFailureReason = "LocalizedFailureReason";
inline constexpr std::string_view LocalizedRecoverySuggestion = "LocalizedRecoverySuggestion";
inline constexpr std::string_view LocalizedRecoveryOptions = "LocalizedRecoveryOptions";
inline constexpr std::string_view UnderlyingError = "UnderlyingError";
inline constexpr std::string_view FilePath = "FilePath";
inline constexpr std::string_view URL = "URL";
}  // namespace ErrorKey

// A failure as a value: a domain, a signed code and a user-info dictionary. Immutable,
// so it may be shared between threads freely. Secure coding keeps the user-info entries
// that can be coded (property-list values, errors and other codable objects) and drops
// the rest (callables, queues), which never leave the process.
class Error : public Object {
    PF_DECLARE_CLASS(Error)

public:
    static Ref<Error> make(std::string domain, std::int64_t code, Dictionary userInfo = {});
    // The domain and code with a localized description.
    static Ref<Error> make(std::string domain, std::int64_t code, std::string description);

    const std::string& domain() const { return domain_; }
    std::int64_t code() const { return code_; }
    const Dictionary& userInfo() const { return userInfo_; }

    // The user-info description, or a generic sentence naming the domain and code.
    std::string localizedDescription() const;
    std::optional<std::string> localizedFailureReason() const;
    std::optional<std::string> localizedRecoverySuggestion() const;
    Array localizedRecoveryOptions() const;
    Ref<Error> underlyingError() const;
    bool is(std::string_view domain, std::int64_t code) const { return domain_ == domain && code_ == code; }

    bool isEqual(const Object& other) const override;
    std::size_t hash() const override;
    // "Error Domain=<domain> Code=<code> "<description>" UserInfo={…}"
    std::string description() const override;

    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;

private:
    Error() = default;
    std::optional<std::string> stringForKey(std::string_view key) const;

    std::string domain_;
    std::int64_t code_ = 0;
    Dictionary userInfo_;
};

}  // namespace pf
