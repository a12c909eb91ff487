#pragma once

#include <optional>
#include <string_view>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Error.h"

namespace pf {

inline constexpr std::string_view kCryptoErrorDomain = "pf.Crypto";
enum class CryptoError : int { InvalidKeySize = 1, DecryptionFailed = 2 };

// AES-256 in CBC mode with PKCS#7 padding and an all-zero initialisation vector. The key
// must be exactly 32 bytes. Decryption fails (rather than returning garbage) when the
// input is not a whole number of blocks or its padding is wrong.
// Thread rule: stateless; safe from any thread.
std::optional<Data> aes256CBCEncrypt(const Data& plaintext, const Data& key, Ref<Error>* error = nullptr);
std::optional<Data> aes256CBCDecrypt(const Data& ciphertext, const Data& key, Ref<Error>* error = nullptr);

}  // namespace pf
