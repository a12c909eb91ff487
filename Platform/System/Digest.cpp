/*
 * Computes SHA-1, MD5 and SHA-256 digests with OpenSSL's one-shot EVP_Digest. Each hex variant
 * hashes first and then formats, so a failed digest gives an empty string.
 */
#include "Platform/System/Digest.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <vector>

#include "Platform/Foundation/Log.h"

namespace pf {
namespace {

Data digest(const EVP_MD* algorithm, const Data& data) {
    // The buffer is sized for the largest digest the library makes, then cut to the real length,
    // for example 32 bytes for SHA-256.
    std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (!algorithm || EVP_Digest(data.bytes(), data.size(), out.data(), &length, algorithm, nullptr) != 1) {
        // Never a digest of something else: callers compare digests to decide what to trust.
        PF_LOG_ERROR("A message digest could not be computed (%@)", ERR_reason_error_string(ERR_get_error()));
        return Data();
    }
    out.resize(length);
    return Data(std::move(out));
}

}  // namespace

Data sha1Digest(const Data& data) { return digest(EVP_sha1(), data); }
Data md5Digest(const Data& data) { return digest(EVP_md5(), data); }
Data sha256Digest(const Data& data) { return digest(EVP_sha256(), data); }
std::string sha1HexString(const Data& data) { return sha1Digest(data).hexString(); }
std::string md5HexString(const Data& data) { return md5Digest(data).hexString(); }
std::string sha256HexString(const Data& data) { return sha256Digest(data).hexString(); }

}  // namespace pf
