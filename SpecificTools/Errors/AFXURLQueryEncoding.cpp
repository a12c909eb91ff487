/*
 * Percent-encodes query names and values byte by byte, keeping only letters, digits and "-._~".
 */
#include "SpecificTools/Errors/AFXURLQueryEncoding.h"

bool afx_isURLQueryAllowedCharacter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

std::string afx_percentEncodeQueryValue(std::string_view value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(value.size());
    for (unsigned char c : value) {
        if (afx_isURLQueryAllowedCharacter(c)) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            // High four bits, then low four bits, in upper case: a space (0x20) becomes %20, and a
            // UTF-8 byte 0xC3 becomes %C3.
            encoded += kDigits[c >> 4];
            encoded += kDigits[c & 15];
        }
    }
    return encoded;
}
