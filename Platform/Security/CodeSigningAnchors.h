#pragma once

#include <string>
#include <vector>

namespace pf {

// The name of the anchors file a program bundle carries in its Resources folder.
inline constexpr const char* kBundledCodeSigningAnchorsName = "code-signing-anchors.pem";

// The file of the platform's code-signing anchors (PEM certificates): $QUORIX_CODESIGN_ANCHORS
// when set and not empty, else <system root>/etc/quorix/code-signing-anchors.pem. Read on
// every call, so tests can point it at anchors of their own.
// Thread rule: stateless; safe from any thread (as long as nobody changes the environment).
std::string codeSigningAnchorsPath();

// Every file whose certificates are platform anchors: first the anchors the running
// program's own bundle carries (Resources/code-signing-anchors.pem, when the program is a
// bundle that has one), then codeSigningAnchorsPath(). The machine's file can only add
// anchors to those the program was shipped with, never take them away.
std::vector<std::string> codeSigningAnchorsPaths();

}  // namespace pf
