#pragma once

#include <string>

namespace pf {

// The file of the platform's code-signing anchors (PEM certificates): $QUORIX_CODESIGN_ANCHORS
// when set and not empty, else <system root>/etc/quorix/code-signing-anchors.pem. Read on
// every call, so tests can point it at anchors of their own.
// Thread rule: stateless; safe from any thread (as long as nobody changes the environment).
std::string codeSigningAnchorsPath();

}  // namespace pf
