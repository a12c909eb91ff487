/*
 * Holds a UUID as 16 bytes. random fills them from getrandom and then stamps the version 4 and RFC
 * 4122 variant bits. fromString reads the 36-character hyphenated form, string writes it back in
 * upper-case hex, and hash folds the two 8-byte halves into one word.
 */
#include "Platform/Foundation/UUID.h"

#include <sys/random.h>

#include <cstring>
#include <functional>
#include <string_view>

#include "Platform/Foundation/Assert.h"

namespace pf {
namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isHyphenPosition(std::size_t i) {
    // Offsets of the four hyphens in the 8-4-4-4-12 text form.
    return i == 8 || i == 13 || i == 18 || i == 23;
}

}  // namespace

UUID UUID::random() {
    Bytes bytes;
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        // Only an interrupted call is expected here, and it is retried without advancing.
        if (n < 0) {
            PF_ASSERT(errno == EINTR);
            continue;
        }
        // getrandom may return fewer bytes than asked, so the next call fills from where this one
        // stopped.
        filled += static_cast<std::size_t>(n);
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    return UUID(bytes);
}

std::optional<UUID> UUID::fromString(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Bytes bytes{};
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int high = hexDigit(text[i]);
        int low = hexDigit(text[i + 1]);
        // A digit pair that would straddle a hyphen position is rejected, so a hyphen moved by one
        // place fails.
        if (high < 0 || low < 0 || isHyphenPosition(i + 1)) return std::nullopt;
        bytes[out++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return UUID(bytes);
}

std::string UUID::string() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 form the 8-4-4-4-12 digit groups that fromString
        // expects.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kDigits[bytes_[i] >> 4]);
        out.push_back(kDigits[bytes_[i] & 0xf]);
    }
    return out;
}

std::size_t UUID::hash() const {
    std::uint64_t high, low;
    std::memcpy(&high, bytes_.data(), 8);
    std::memcpy(&low, bytes_.data() + 8, 8);
    return std::hash<std::uint64_t>{}(high ^ (low * 0x9e3779b97f4a7c15ull));
}

}  // namespace pf
