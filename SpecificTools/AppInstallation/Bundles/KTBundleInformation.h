#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/Value.h"

// Readers of the few Info.plist values the rest of the system needs. Each takes a bundle
// URL or an Info.plist dictionary; a missing value or one of another type reads as nullopt.
// Thread rule: stateless; safe from any thread.

// The bundle's Info.plist entries, or nullopt when the bundle has none (or it can't be read).
std::optional<pf::Dictionary> KTInfoDictionaryForBundleAtURL(const pf::URL& bundleURL);

std::optional<std::string> KTShortVersionStringFromInfoDictionary(const pf::Dictionary& info);  // CFBundleShortVersionString
std::optional<std::string> KTVersionStringFromInfoDictionary(const pf::Dictionary& info);       // CFBundleVersion
std::optional<std::string> KTNameFromInfoDictionary(const pf::Dictionary& info);                // CFBundleName
std::optional<std::string> KTBundleIDFromInfoDictionary(const pf::Dictionary& info);            // CFBundleIdentifier

std::optional<std::string> KTShortVersionStringFromBundleAtURL(const pf::URL& bundleURL);
std::optional<std::string> KTVersionStringFromBundleAtURL(const pf::URL& bundleURL);
std::optional<std::string> KTNameFromBundleAtURL(const pf::URL& bundleURL);
std::optional<std::string> KTBundleIDFromBundleAtURL(const pf::URL& bundleURL);
