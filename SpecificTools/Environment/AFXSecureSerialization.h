#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "Platform/Foundation/Class.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Object.h"

class AFXEnvironment;

// The "sealed" form in which one process hands an environment or a customer to another:
// the object's secure archive, encrypted with AES-256-CBC (PKCS#7 padding, zero IV) under
// a key of its kind. A key is made once per process from a 44-character text, assembled
// a character at a time so the text never sits whole in the binary, passed through Base64;
// the first 32 bytes of that are the key.
// This is an obfuscation, not a protection: every copy of every program carries the keys,
// and a zero IV makes equal objects seal to equal bytes. It keeps the bytes that peers and
// stored files already exchange; what must stay secret is protected by other means (the
// signed-in customer's token by the Secret Service or a file only its user can read, see
// AFXSignedInCustomer).
// Thread rule: free functions, safe from any thread.

// The key of a 44-character text (see above).
pf::Data AFXMakeSecureSerializationKey(const std::array<char, 44>& text);
// Archives and encrypts; encryption with a valid key cannot fail, so a failure stops the
// program.
pf::Data AFXSecureSerialize(const pf::Ref<pf::Object>& object, const pf::Data& key);
// Decrypts and decodes an object of `cls` (and the classes it codes); null when the bytes
// do not decrypt or hold anything else.
pf::Ref<pf::Object> AFXSecureDeserialize(const pf::Data& data, const pf::Data& key, const pf::Class& cls);

pf::Data AFXEnvironmentGetSecureSerialization(const pf::Ref<AFXEnvironment>& environment);
pf::Ref<AFXEnvironment> AFXEnvironmentMakeFromSecureSerialization(const pf::Data& data);
