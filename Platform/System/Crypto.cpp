/*
 * Runs AES-256-CBC through OpenSSL's EVP cipher interface. Both public functions call one routine
 * that differs only in its direction flag. That routine checks the key length first and turns any
 * library failure into a pf.Crypto error.
 */
#include "Platform/System/Crypto.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace pf {
namespace {

// Lets unique_ptr free the context on every return path.
struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

Ref<Error> cryptoError(CryptoError code, const char* description) {
    return Error::make(std::string(kCryptoErrorDomain), static_cast<int>(code), std::string(description));
}

std::optional<Data> run(bool encrypt, const Data& input, const Data& key, Ref<Error>* error) {
    if (key.size() != 32) {
        if (error) *error = cryptoError(CryptoError::InvalidKeySize, "The AES-256 key must be 32 bytes long.");
        return std::nullopt;
    }
    // The same fixed IV is used in both directions, so decryption undoes encryption with the key
    // alone.
    const unsigned char iv[16] = {};
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
    // Padding adds at most one 16-byte block. A 20-byte input gets a 36-byte buffer and encrypts
    // to 32 bytes, and decryption never writes more than its input.
    std::vector<std::uint8_t> output(input.size() + 16);
    int written = 0, finalWritten = 0;
    const bool ok = context &&
                    EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.bytes(), iv, encrypt ? 1 : 0) == 1 &&
                    EVP_CipherUpdate(context.get(), output.data(), &written, input.bytes(),
                                     static_cast<int>(input.size())) == 1 &&
                    EVP_CipherFinal_ex(context.get(), output.data() + written, &finalWritten) == 1;
    if (!ok) {
        if (error) *error = cryptoError(CryptoError::DecryptionFailed, "The data could not be decrypted.");
        return std::nullopt;
    }
    // The buffer is cut to what Update and Final wrote together, dropping the spare space.
    output.resize(static_cast<std::size_t>(written + finalWritten));
    return Data(std::move(output));
}

}  // namespace

std::optional<Data> aes256CBCEncrypt(const Data& plaintext, const Data& key, Ref<Error>* error) {
    return run(true, plaintext, key, error);
}

std::optional<Data> aes256CBCDecrypt(const Data& ciphertext, const Data& key, Ref<Error>* error) {
    return run(false, ciphertext, key, error);
}

}  // namespace pf
