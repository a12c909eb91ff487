#pragma once

#include "SpecificTools/Environment/AFXEnvironmentID.h"

// A deployment described by the manifest at a URL (a staging or development store). Its
// texts derive from the URL's absolute string: the Base32 query value, the MD5 folder name.
// Made only with a URL (AFXEnvironmentID::environmentIDWithManifestURL) or by decoding;
// a decoded ID without a URL is refused.
// Thread rule: immutable; shared freely between threads.
class AFXManifestURLBasedEnvironmentID : public AFXEnvironmentID {
    KT_DECLARE_REFLECTED_CLASS(AFXManifestURLBasedEnvironmentID)

public:
    static pf::Ref<AFXManifestURLBasedEnvironmentID> make(pf::URL manifestURL);

    pf::URL manifestURL() const override { return manifestURL_; }
    std::optional<std::string> URLQueryValue() const override;
    std::string userDefaultsValue() const override { return manifestURL_.absoluteString(); }
    std::string directoryName() const override;
    bool isAnalyticsTrackingEnabled() const override { return false; }
    std::optional<std::string> statsdID() const override { return std::nullopt; }

    std::size_t hash() const override;
    std::string description() const override;

protected:
    bool awakeAfterDecoding(pf::KeyedUnarchiver& coder) override;

private:
    AFXManifestURLBasedEnvironmentID() = default;
    pf::URL manifestURL_;
};
