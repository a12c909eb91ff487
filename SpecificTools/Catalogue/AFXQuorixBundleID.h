#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Object.h"

// The kinds of store bundle identifier.
enum class AFXQuorixBundleIDKind : std::uint64_t {
    Base = 1,     // the main application of a store app ("com.vendor.app-quorix")
    Derived = 2,  // an auxiliary program or extension of one ("ABCDE12345.com.vendor.app-quorix.agent")
    Teaser = 3,   // the store's stand-in for an app ("com.quorix.teaser.com-vendor-app-quorix")
};

// Recognises store bundle identifiers: the last "-quorix" (any letter case) marks one. A
// teaser starts with "com.quorix.teaser." and has no base; an identifier ending in the mark
// is its own base; any other is derived, its base cut just after the mark, without a leading
// ten-character team prefix. False (and nothing set) for any other identifier.
bool AFXExtractQuorixBundleID(std::string_view bundleID, std::optional<std::string>* baseBundleID,
                              AFXQuorixBundleIDKind* kind);

// A recognised store bundle identifier with its kind and base. Only the identifier is coded;
// decoding works the rest out again and refuses an identifier that is not a store one.
//
// Thread rule: immutable; shared freely between threads.
class AFXQuorixBundleID : public pf::Object {
    PF_DECLARE_CLASS(AFXQuorixBundleID)

public:
    // Null when the identifier is not a store bundle identifier.
    static pf::Ref<AFXQuorixBundleID> makeWithBundleID(std::string_view bundleID);

    const std::string& bundleID() const { return bundleID_; }
    AFXQuorixBundleIDKind kind() const { return kind_; }
    const std::optional<std::string>& baseBundleID() const { return baseBundleID_; }
    std::optional<std::string> derivedBundleID() const;
    std::optional<std::string> teaserBundleID() const;

    bool isEqual(const pf::Object& other) const override;
    std::size_t hash() const override;
    std::string description() const override;

    void encodeWithCoder(pf::KeyedArchiver& coder) const override;
    bool initWithCoder(pf::KeyedUnarchiver& coder) override;

private:
    AFXQuorixBundleID() = default;
    bool setBundleID(std::string_view bundleID);

    std::string bundleID_;
    AFXQuorixBundleIDKind kind_ = AFXQuorixBundleIDKind::Base;
    std::optional<std::string> baseBundleID_;
};
