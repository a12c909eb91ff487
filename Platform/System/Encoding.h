#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Data.h"

namespace pf {

// Text encodings of bytes. Decoders refuse anything that is not exactly their alphabet
// (a wrong length, bad padding, a stray character) with nullopt.
// Thread rule: stateless; safe from any thread.

// RFC 4648 Base64 with padding, no line breaks.
std::string base64Encode(const Data& data);
std::optional<Data> base64Decode(std::string_view text);

// RFC 4648 Base32 (A–Z, 2–7) with padding; decoding also takes lower-case letters.
std::string base32Encode(const Data& data);
std::optional<Data> base32Decode(std::string_view text);

// Two lower-case digits per byte; decoding takes either letter case.
std::string hexEncode(const Data& data);
std::optional<Data> hexDecode(std::string_view text);

}  // namespace pf
