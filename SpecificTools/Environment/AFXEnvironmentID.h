#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/URL.h"
#include "SpecificTools/Model/AFXBaseModelObject.h"

// The identity of one deployment of the store's back end: the default production
// deployment (AFXDefaultEnvironmentID) or one described by a manifest at some URL
// (AFXManifestURLBasedEnvironmentID). Every question below is answered by the kinds; the
// base is abstract and stops the program when asked itself.
// Thread rule: immutable once made; shared freely between threads.
class AFXEnvironmentID : public AFXBaseModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXEnvironmentID)

public:
    static pf::Ref<AFXEnvironmentID> defaultEnvironmentID();
    static pf::Ref<AFXEnvironmentID> environmentIDWithManifestURL(const pf::URL& manifestURL);
    // None or "default": the default ID; an absolute URL: a manifest-based ID for it;
    // anything else: the default ID.
    static pf::Ref<AFXEnvironmentID> environmentWithURLString(const std::optional<std::string>& text);
    static pf::Ref<AFXEnvironmentID> environmentWithUserDefaultsValue(const std::optional<std::string>& value);
    // The Base32 form of URLQueryValue(); none, or text that does not decode, gives the
    // default ID.
    static pf::Ref<AFXEnvironmentID> environmentWithURLQueryValue(const std::optional<std::string>& value);

    virtual pf::URL manifestURL() const;
    virtual std::optional<std::string> URLQueryValue() const;
    virtual std::string userDefaultsValue() const;
    virtual std::string directoryName() const;
    virtual bool isDefault() const { return false; }
    virtual bool isAnalyticsTrackingEnabled() const;
    virtual std::optional<std::string> statsdID() const;

protected:
    AFXEnvironmentID() = default;
};
