#pragma once

#include <string_view>

#include "Platform/Foundation/Error.h"

// The app installer: unpacking, checking and placing application bundles. Free functions;
// each blocks the calling thread, so callers run them off the main thread.
// Thread rule: stateless; safe from any thread.

// The extended attribute that marks files that came from the network.
inline constexpr std::string_view AFXQuarantineAttributeName = "user.com.apple.quarantine";

// Removes the quarantine attribute from the item at `path` and, for a folder, from
// everything inside it. Symbolic links are neither followed nor changed, so nothing
// outside the item is touched. Always returns true: a missing item or an attribute that
// can't be removed is no reason to stop an installation. When something could not be
// cleared and `error` is given, *error is set to null; the failure is only logged.
bool AFXRemoveFromQuarantine(std::string_view path, pf::Ref<pf::Error>* error = nullptr);
