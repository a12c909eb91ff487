#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/Dictionary.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/URL.h"

// The public analytics service's project token and its track API ("/track/" on its host,
// over HTTPS; by default on the store's web host, the one this build talks to).
// Thread rule: immutable; shared freely between threads.
class AFXMixpanelConfiguration : public pf::Object {
    PF_DECLARE_CLASS(AFXMixpanelConfiguration)

public:
    static pf::Ref<AFXMixpanelConfiguration> make(std::string token, std::optional<pf::URL> trackURL = std::nullopt);

    const std::string& token() const { return token_; }
    const pf::URL& trackURL() const { return trackURL_; }

    // "<track URL>?data=<Base64 of {"event": …, "properties": {… "token": …}}>", the Base64
    // text percent-encoded so its "+", "/" and "=" reach the service unchanged. None when
    // the properties have no JSON form.
    std::optional<pf::URL> makeRequestURLWithEvent(std::string_view event, const pf::Dictionary& properties) const;

private:
    AFXMixpanelConfiguration() = default;
    std::string token_;
    pf::URL trackURL_;
};
