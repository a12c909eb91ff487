#pragma once

#include <string>
#include <string_view>

// The framework's query character set: the URL query characters without
// "@!*'();:&=+$,/?#[]", which leaves letters, digits and "-._~".
// Thread rule: stateless free functions.
bool afx_isURLQueryAllowedCharacter(unsigned char c);
// Every byte outside the set as %XX (upper-case hexadecimal).
std::string afx_percentEncodeQueryValue(std::string_view value);
