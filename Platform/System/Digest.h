#pragma once

#include <string>

#include "Platform/Foundation/Data.h"

namespace pf {

// Message digests of bytes, and the same as lower-case hexadecimal text. A digest that can't be
// computed (the crypto library refused) is empty, and the failure is logged.
// Thread rule: stateless; safe from any thread.
Data sha1Digest(const Data& data);
Data md5Digest(const Data& data);
Data sha256Digest(const Data& data);
std::string sha1HexString(const Data& data);
std::string md5HexString(const Data& data);
std::string sha256HexString(const Data& data);

}  // namespace pf
