/*
 * Checks the encoders and decoders against published vectors, a round trip of every byte value and
 * malformed inputs, then the SHA-1, MD5 and SHA-256 digests and AES-256-CBC from the crypto
 * headers. Each table row sends one plaintext through all three encoders and its texts back
 * through the decoders, and the streamed text names the failing row.
 */
#include "Platform/System/Encoding.h"

#include <gtest/gtest.h>

#include "Platform/System/Crypto.h"
#include "Platform/System/Digest.h"

namespace pf {
namespace {

Data bytes(std::string_view text) { return Data::fromString(text); }

// RFC 4648 section 10.
TEST(EncodingTest, RFC4648Vectors) {
    // One plaintext with its expected text in each encoding; the empty row checks that empty input
    // gives empty text in both directions.
    struct Case {
        const char* plain;
        const char* base64;
        const char* base32;
        const char* hex;
    };
    const Case cases[] = {
        {"", "", "", ""},
        {"f", "Zg==", "MY======", "66"},
        {"fo", "Zm8=", "MZXQ====", "666f"},
        {"foo", "Zm9v", "MZXW6===", "666f6f"},
        {"foob", "Zm9vYg==", "MZXW6YQ=", "666f6f62"},
        {"fooba", "Zm9vYmE=", "MZXW6YTB", "666f6f6261"},
        {"foobar", "Zm9vYmFy", "MZXW6YTBOI======", "666f6f626172"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base64Encode(bytes(c.plain)), c.base64);
        EXPECT_EQ(base32Encode(bytes(c.plain)), c.base32);
        EXPECT_EQ(hexEncode(bytes(c.plain)), c.hex);
        EXPECT_EQ(base64Decode(c.base64), bytes(c.plain)) << c.base64;
        EXPECT_EQ(base32Decode(c.base32), bytes(c.plain)) << c.base32;
        EXPECT_EQ(hexDecode(c.hex), bytes(c.plain)) << c.hex;
    }
    // Base32 decoding also takes lower case and hex decoding takes either case, so these spellings
    // must give the same bytes as the canonical ones.
    EXPECT_EQ(base32Decode("mzxw6ytboi======"), bytes("foobar"));
    EXPECT_EQ(hexDecode("00FFab"), Data(std::vector<std::uint8_t>{0x00, 0xff, 0xab}));
}

TEST(EncodingTest, BinaryBytesRoundTrip) {
    std::vector<std::uint8_t> all(256);
    // Fills the bytes from 255 down to 0, so every byte value appears once, including zero and
    // values above 127.
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(255 - i);
    const Data data(all);
    EXPECT_EQ(base64Decode(base64Encode(data)), data);
    EXPECT_EQ(base32Decode(base32Encode(data)), data);
    EXPECT_EQ(hexDecode(hexEncode(data)), data);
}

TEST(EncodingTest, RefusesMalformedText) {
    // Each text breaks one rule: lengths 3 and 5 are not multiples of 4, one character before
    // padding cannot carry a byte, padding may only close the text, and newline, space and '!' lie
    // outside the alphabet.
    for (const char* text : {"Zg=", "Zg===", "Z===", "Zm9v\n", "Zm 9", "Zg=a", "=Zg=", "Zm9v!A=="}) {
        EXPECT_FALSE(base64Decode(text)) << text;
    }
    // Base32 comes in groups of 8: these have 7 characters, the digit 1 outside the alphabet,
    // padding counts of 7 and 5 that no byte count yields, a character after padding, and MZ whose
    // unused trailing bits are not zero.
    for (const char* text : {"MY=====", "MY1=====", "M=======", "MZX=====", "MZXW6YTBOI=====A", "MZ======"}) {
        EXPECT_FALSE(base32Decode(text)) << text;
    }
    // Hex refuses an odd digit count, a letter beyond f, a 0x prefix and a leading space.
    for (const char* text : {"6", "6g", "0x00", " 00"}) EXPECT_FALSE(hexDecode(text)) << text;
}

TEST(DigestTest, KnownVectors) {
    // RFC 3174, RFC 1321 and FIPS 180-2 examples.
    EXPECT_EQ(sha1HexString(bytes("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1HexString(bytes("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(md5HexString(bytes("")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5HexString(bytes("message digest")), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(sha256HexString(bytes("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The digests are 160, 128 and 256 bits, so 20, 16 and 32 bytes.
    EXPECT_EQ(sha1Digest(bytes("abc")).size(), 20u);
    EXPECT_EQ(md5Digest(bytes("abc")).size(), 16u);
    EXPECT_EQ(sha256Digest(bytes("abc")).size(), 32u);
}

TEST(CryptoTest, AES256CBCZeroIVVectorsAndPadding) {
    // NIST SP 800-38A F.2.5, first block: with the zero IV below the first block of
    // ciphertext is AES-256 of the plaintext block itself.
    const Data key = *hexDecode("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const Data block = *hexDecode("6bc1bee22e409f96e93d7e117393172a");
    auto encrypted = aes256CBCEncrypt(block, key);
    ASSERT_TRUE(encrypted);
    ASSERT_EQ(encrypted->size(), 32u);  // one block of data plus one of PKCS#7 padding
    const Data firstBlock(encrypted->bytes(), 16);
    EXPECT_EQ(hexEncode(firstBlock), "f3eed1bdb5d2a03c064b5a7e3db181f8");
    EXPECT_EQ(aes256CBCDecrypt(*encrypted, key), block);

    // Lengths around the 16-byte block: PKCS#7 always adds 1 to 16 bytes, so 0 and 15 give 16, 16
    // and 17 give 32, and 100 gives 112, matching (length / 16 + 1) * 16.
    for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 100u}) {
        const Data plain(std::vector<std::uint8_t>(length, 0x41));
        auto cipher = aes256CBCEncrypt(plain, key);
        ASSERT_TRUE(cipher);
        EXPECT_EQ(cipher->size(), (length / 16 + 1) * 16);
        EXPECT_EQ(aes256CBCDecrypt(*cipher, key), plain);
    }
}

TEST(CryptoTest, RefusesWrongKeysAndDamagedInput) {
    const Data key(std::vector<std::uint8_t>(32, 7));
    Ref<Error> error;
    // A 16-byte key must be refused with InvalidKeySize through the error out-parameter rather
    // than used as a shorter AES key.
    EXPECT_FALSE(aes256CBCEncrypt(bytes("x"), Data(std::vector<std::uint8_t>(16, 7)), &error));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(kCryptoErrorDomain, static_cast<int>(CryptoError::InvalidKeySize)));

    const Data cipher = *aes256CBCEncrypt(bytes("secret message"), key);
    // Dropping one byte leaves a length that is not a whole number of blocks, which decryption
    // must report as DecryptionFailed.
    const Data truncated(cipher.bytes(), cipher.size() - 1);
    // Cleared so the assertions below see only the decryption's error, not the one left by the
    // key-size check.
    error = nullptr;
    EXPECT_FALSE(aes256CBCDecrypt(truncated, key, &error));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(kCryptoErrorDomain, static_cast<int>(CryptoError::DecryptionFailed)));
    const Data otherKey(std::vector<std::uint8_t>(32, 8));
    // With the wrong key decryption may fail on the padding or give other bytes; either way it
    // must not give back the plaintext.
    auto wrong = aes256CBCDecrypt(cipher, otherKey);
    EXPECT_NE(wrong, std::optional<Data>(bytes("secret message")));
}

}  // namespace
}  // namespace pf
