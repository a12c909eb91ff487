#pragma once

#include "SpecificTools/Environment/AFXEnvironmentID.h"

// The production deployment: its manifest is "endpoints.json" on the store's web host.
// All default IDs are equal.
// Thread rule: immutable; shared freely between threads.
class AFXDefaultEnvironmentID : public AFXEnvironmentID {
    KT_DECLARE_REFLECTED_CLASS(AFXDefaultEnvironmentID)

public:
    pf::URL manifestURL() const override;
    std::optional<std::string> URLQueryValue() const override { return std::nullopt; }
    std::string userDefaultsValue() const override { return "default"; }
    std::string directoryName() const override { return "Default"; }
    bool isDefault() const override { return true; }
    bool isAnalyticsTrackingEnabled() const override { return true; }
    std::optional<std::string> statsdID() const override { return "production"; }

    std::size_t hash() const override;
    std::string description() const override { return "Default"; }
};
