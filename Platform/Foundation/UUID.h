#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pf {

// A 128-bit universally unique identifier. Immutable value type.
class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    constexpr UUID() : bytes_{} {}
    constexpr explicit UUID(const Bytes& bytes) : bytes_(bytes) {}
    // A random (version 4) identifier from the kernel's random source.
    static UUID random();
    // Parses "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" in either letter case.
    static std::optional<UUID> fromString(std::string_view text);

    const Bytes& bytes() const { return bytes_; }
    // Upper-case canonical form with hyphens.
    std::string string() const;
    std::string description() const { return string(); }

    auto operator<=>(const UUID&) const = default;
    std::size_t hash() const;

private:
    Bytes bytes_;
};

}  // namespace pf
