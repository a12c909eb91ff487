/*
 * Builds and formats the shared immutable byte buffer; an empty buffer is always held as a null
 * pointer, so bytes() is null for it and equality, hashing and the hex writers work from size()
 * alone.
 */
#include "Platform/Foundation/Data.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace pf {
namespace {

void appendHex(std::string& out, const std::uint8_t* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < size; ++i) {
        // High nibble first, so the byte 0xab becomes "ab".
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0xf]);
    }
}

}  // namespace

Data::Data(const void* bytes, std::size_t size)
    : bytes_(size == 0 ? nullptr
                       : std::make_shared<const std::vector<std::uint8_t>>(
                             static_cast<const std::uint8_t*>(bytes),
                             static_cast<const std::uint8_t*>(bytes) + size)) {}

Data::Data(std::vector<std::uint8_t> bytes)
    : bytes_(bytes.empty() ? nullptr
                           : std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))) {}

bool Data::operator==(const Data& other) const {
    // memcmp is skipped for empty buffers, whose bytes() is null.
    return size() == other.size() && (size() == 0 || std::memcmp(bytes(), other.bytes(), size()) == 0);
}

std::size_t Data::hash() const {
    return std::hash<std::string_view>{}(stringView());
}

std::string Data::hexString() const {
    std::string out;
    out.reserve(size() * 2);
    appendHex(out, bytes(), size());
    return out;
}

std::string Data::description() const {
    constexpr std::size_t kShown = 16;
    std::string out = "{length = " + std::to_string(size()) + ", bytes = 0x";
    // Up to 32 bytes are shown whole; a 33-byte buffer shows bytes 0 to 15, then " ... ", then
    // bytes 17 to 32.
    if (size() <= 2 * kShown) {
        appendHex(out, bytes(), size());
    } else {
        appendHex(out, bytes(), kShown);
        out += " ... ";
        appendHex(out, bytes() + size() - kShown, kShown);
    }
    out += "}";
    return out;
}

}  // namespace pf
