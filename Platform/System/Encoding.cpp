/*
 * Converts bytes to and from Base64, Base32 and hexadecimal text. Base64 uses OpenSSL's block
 * functions after checking the text's shape. Base32 is done by hand with a bit buffer that takes 8
 * bits per byte and gives out 5 per digit. Hex encodes through Data and decodes digit pairs.
 * Decoders return nullopt on malformed text.
 */
#include "Platform/System/Encoding.h"

#include <openssl/evp.h>

#include <cstdint>
#include <vector>

namespace pf {
namespace {

constexpr std::string_view kBase32Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int base32Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    // Decoding also accepts lower-case digits; encoding writes upper case only.
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= '2' && c <= '7') return c - '2' + 26;
    return -1;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::string base64Encode(const Data& data) {
    // Four characters are needed for each started group of three bytes, so 5 bytes need 8
    // characters.
    std::string text(4 * ((data.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data.bytes(),
                                        static_cast<int>(data.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

std::optional<Data> base64Decode(std::string_view text) {
    // EVP_DecodeBlock skips white space and counts padding as zero bytes, so the shape of
    // the text is checked here and the padding trimmed from its answer.
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            // '=' may only sit in the last two places, and only '=' may follow it.
            if (i < text.size() - 2) return std::nullopt;
            ++padding;
        } else if (padding > 0 || !isBase64Character(c)) {
            return std::nullopt;
        }
    }
    if (text.empty()) return Data();
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
    const int decoded = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (decoded < 0) return std::nullopt;
    // EVP_DecodeBlock counts three bytes per group, padding included. A last group ending in "=="
    // counts 3, and removing the 2 padding bytes leaves 1.
    bytes.resize(static_cast<std::size_t>(decoded) - padding);
    return Data(std::move(bytes));
}

std::string base32Encode(const Data& data) {
    std::string text;
    text.reserve((data.size() + 4) / 5 * 8);
    std::uint64_t buffer = 0;
    int bits = 0;
    for (std::uint8_t byte : data.span()) {
        // The buffer never holds more than 12 unread bits, because the loop drains it below 5
        // after each byte; older bits shifted out are never read.
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 5) {
            text += kBase32Alphabet[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    // Leftover bits are shifted up and zero-filled into one last digit. One byte gives 5+3 bits,
    // so two digits followed by six '='.
    if (bits > 0) text += kBase32Alphabet[(buffer << (5 - bits)) & 31];
    while (text.size() % 8 != 0) text += '=';
    return text;
}

std::optional<Data> base32Decode(std::string_view text) {
    if (text.size() % 8 != 0) return std::nullopt;
    std::size_t length = text.size();
    while (length > 0 && text[length - 1] == '=') --length;
    // Valid amounts of padding leave 2, 4, 5, 7 or 8 digits in the last group.
    const std::size_t padding = text.size() - length;
    if (padding != 0 && padding != 1 && padding != 3 && padding != 4 && padding != 6) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(length * 5 / 8);
    std::uint64_t buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const int digit = base32Digit(text[i]);
        if (digit < 0) return std::nullopt;
        buffer = (buffer << 5) | static_cast<std::uint64_t>(digit);
        bits += 5;
        if (bits >= 8) {
            bytes.push_back(static_cast<std::uint8_t>(buffer >> (bits - 8)));
            bits -= 8;
        }
    }
    // Two digits give 10 bits: 8 become a byte and the other 2 must be zero, so each byte string
    // has exactly one accepted spelling.
    if ((buffer & ((1u << bits) - 1)) != 0) return std::nullopt;  // non-zero leftover bits
    return Data(std::move(bytes));
}

std::string hexEncode(const Data& data) {
    return data.hexString();
}

std::optional<Data> hexDecode(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Either case is accepted here; odd lengths were already refused.
        const int high = hexDigit(text[2 * i]), low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return Data(std::move(bytes));
}

}  // namespace pf
