/*
 * Gives every program the desktop client's defaults domain, derives per-ID scoped keys from a
 * fixed FNV-1a hash, and reads the debug switches. afx_scopedKey builds on afx_identifierHash, and
 * afx_scopedDictionary filters the defaults by the scoped key's prefix.
 */
#include "SpecificTools/AFXUserDefaults.h"

#include <algorithm>
#include <cctype>

#include "Platform/Foundation/Format.h"
#include "Platform/System/Bundle.h"

pf::Ref<pf::UserDefaults> afx_standardUserDefaults() {
    // Chosen once per process. The desktop client itself uses its standard defaults, and every
    // other program opens the client's suite, so all of them read and write one domain.
    static const pf::Ref<pf::UserDefaults> defaults = [] {
        if (pf::Bundle::mainBundle()->bundleIdentifier() == AFXDesktopClientBundleIdentifier)
            return pf::UserDefaults::standardUserDefaults();
        return pf::UserDefaults::withSuiteName(AFXDesktopClientBundleIdentifier);
    }();
    return defaults;
}

std::uint64_t afx_identifierHash(const pf::Value& identifier) {
    // FNV-1a offset basis and prime. An ID with no bytes, such as "", hashes to the offset basis
    // itself, 14695981039346656037.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    auto add = [&hash](const unsigned char* bytes, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            hash ^= bytes[i];
            hash *= 0x100000001b3ULL;
        }
    };
    if (const auto* text = identifier.string()) {
        add(reinterpret_cast<const unsigned char*>(text->data()), text->size());
    } else if (const auto* data = identifier.data()) {
        add(data->bytes(), data->size());
    } else {
        // Numbers and other non-string, non-data values are hashed through the bytes of their
        // description text.
        const std::string description = identifier.description();
        add(reinterpret_cast<const unsigned char*>(description.data()), description.size());
    }
    return hash;
}

std::string afx_scopedKey(const pf::Value& identifier, std::string_view key) {
    return pf::format("%@-%@", pf::format("%lu", static_cast<unsigned long>(afx_identifierHash(identifier))), key);
}

pf::Dictionary afx_scopedDictionary(const pf::UserDefaults& defaults, const pf::Value& identifier) {
    // An empty key leaves just the "<hash>-" prefix to match against.
    const std::string prefix = afx_scopedKey(identifier, "");
    pf::Dictionary scoped;
    for (const auto& [key, value] : defaults.dictionaryRepresentation()) {
        // A prefix, never a substring: "123-" must not take the keys of the ID whose hash is 9123.
        if (key.string() && key.string()->starts_with(prefix))
            scoped.set(key, value);
    }
    return scoped;
}

bool afx_isDebugSwitchValueOn(const pf::Value& value) {
    if (value.number()) return value.boolValue();
    if (!value.string()) return false;
    // No trimming is done: " yes" stays off, while "YES" and "True" turn on after lower-casing.
    std::string text = *value.string();
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text == "1" || text == "yes" || text == "true";
}

bool afx_isDebugEnabled() {
    static const bool enabled = afx_isDebugSwitchValueOn(afx_standardUserDefaults()->objectForKey(AFXUserDefaultsEnableDebugKey));
    return enabled;
}

bool afx_showDebugMenu() {
    return afx_standardUserDefaults()->boolForKey(AFXUserDefaultsShowDebugMenuKey);
}
