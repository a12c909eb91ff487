/*
 * Turns an object into sealed bytes and back. AFXSecureSerialize archives the object with the
 * keyed archiver, then encrypts the archive with AES-256-CBC. AFXSecureDeserialize decrypts and
 * unarchives, giving null when either step fails. The two environment functions fix the key to the
 * one environmentKey builds once per process, and limit decoding to AFXEnvironment.
 */
#include "SpecificTools/Environment/AFXSecureSerialization.h"

#include <mutex>
#include <string>

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/System/Crypto.h"
#include "Platform/System/Encoding.h"
#include "SpecificTools/Environment/AFXEnvironment.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"

namespace {

// std::call_once builds the key exactly once, even when several threads ask at the same time;
// every later call returns the same static Data.
const pf::Data& environmentKey() {
    static std::once_flag once;
    static pf::Data key;
    std::call_once(once, [] {
        std::array<char, 44> text{};
        const char parts[] = {'q', 'X', '7', 'e', 'N', 'v', '2', 'R', 'o', 'n', 'M', 'e',
                              'n', 't', '-', 'K', '9', 'w', 'T', 'i', 'd', 'e', 'w', 'E',
                              'l', 'l', '4', 'z', 'P', 'b', 'G', 's', 'e', 'A', 'l', '#',
                              '3', 'H', 'u', 'D', 'j', 'Y', 'c', 'V'};
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = parts[i];
        key = AFXMakeSecureSerializationKey(text);
    });
    return key;
}

}  // namespace

pf::Data AFXMakeSecureSerializationKey(const std::array<char, 44>& text) {
    const std::string encoded = pf::base64Encode(pf::Data(text.data(), text.size()));
    // The 44 bytes encode to 60 Base64 characters (14 full groups of three, plus two bytes padded
    // with one '='). Only the first 32 characters are kept, so the key is 32 bytes long, the size
    // AES-256 needs, and holds no padding.
    return pf::Data(encoded.data(), 32);
}

pf::Data AFXSecureSerialize(const pf::Ref<pf::Object>& object, const pf::Data& key) {
    pf::Ref<pf::Error> error;
    const pf::Data archive = pf::KeyedArchiver::archivedData(pf::Value(object), &error);
    // Both checks run before anything is returned, so a caller never gets an empty or unencrypted
    // result.
    KT_ASSERT(!archive.empty(), "Did fail to archive %s for secure serialization", object ? object->className().c_str() : "nil");
    std::optional<pf::Data> sealed = pf::aes256CBCEncrypt(archive, key, &error);
    KT_ASSERT(sealed.has_value(), "Did fail to encrypt the secure serialization");
    return *sealed;
}

pf::Ref<pf::Object> AFXSecureDeserialize(const pf::Data& data, const pf::Data& key, const pf::Class& cls) {
    const std::optional<pf::Data> archive = pf::aes256CBCDecrypt(data, key);
    // A wrong key or damaged bytes make decryption fail, and null is returned before anything is
    // unarchived.
    if (!archive) return nullptr;
    // Only `cls` is allowed by the ClassSet, so an archive of any other class yields a null
    // object.
    return pf::KeyedUnarchiver::unarchivedValue(pf::ClassSet(cls), archive->span()).object();
}

pf::Data AFXEnvironmentGetSecureSerialization(const pf::Ref<AFXEnvironment>& environment) {
    return AFXSecureSerialize(environment, environmentKey());
}

pf::Ref<AFXEnvironment> AFXEnvironmentMakeFromSecureSerialization(const pf::Data& data) {
    // The cast gives null when the decoded object is not an AFXEnvironment.
    return std::dynamic_pointer_cast<AFXEnvironment>(AFXSecureDeserialize(data, environmentKey(), AFXEnvironment::staticClass()));
}
