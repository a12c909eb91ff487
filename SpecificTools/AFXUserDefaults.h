#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Foundation/Value.h"
#include "Platform/System/UserDefaults.h"

// The framework's shared user defaults: the desktop client's domain, read and written by
// every program of the store. Values that belong to one environment or customer are kept
// under scoped keys: the decimal hash of the ID, a hyphen and the key.
// Thread rule: thread-safe (the defaults are).

inline constexpr std::string_view AFXDesktopClientBundleIdentifier = "com.quorix.DesktopClient";
inline constexpr std::string_view AFXUserDefaultsEnableDebugKey = "com.brevik.enable-debug";
inline constexpr std::string_view AFXUserDefaultsShowDebugMenuKey = "ShowDebugMenu";

// The standard defaults inside the desktop client; the defaults of the desktop client's
// suite in every other program.
pf::Ref<pf::UserDefaults> afx_standardUserDefaults();

// "<hash>-<key>", the hash of the environment or customer ID printed with "%lu". The keys
// are shared through the defaults file by every program and build, so the hash is a fixed
// one: 64-bit FNV-1a over the ID's canonical bytes (afx_identifierHash).
std::string afx_scopedKey(const pf::Value& identifier, std::string_view key);
// FNV-1a (64 bits) of an ID's canonical bytes: a string's UTF-8 bytes, data's bytes, and
// for anything else (numbers, UUIDs, ID objects) the text of its description, so an ID
// class describes itself by its content.
std::uint64_t afx_identifierHash(const pf::Value& identifier);
// Every entry of the defaults whose key begins with the ID's scope prefix ("<hash>-"),
// under its full scoped key. Keys that only contain the prefix further in (another ID's
// "9<hash>-…", a key of another kind) are not the ID's.
pf::Dictionary afx_scopedDictionary(const pf::UserDefaults& defaults, const pf::Value& identifier);

// Whether debugging is enabled by "com.brevik.enable-debug" in the shared defaults: read
// once per process, on first use.
bool afx_isDebugEnabled();
// Whether a value turns the debug switch on: a number that is true, or a string that,
// lower-cased, is "1", "yes" or "true".
bool afx_isDebugSwitchValueOn(const pf::Value& value);
// Whether "ShowDebugMenu" is set in the shared defaults; read on every call.
bool afx_showDebugMenu();
