#pragma once

#include <mutex>
#include <optional>

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/URL.h"

// Where the data hub posts events: the statistics service's "events" collection (by
// default "/events" on the store's web host) and, beside it, its "actions".
// Thread rule: thread-safe; immutable but for the lazily made actions URL (locked).
class AFXDataHubConfiguration : public pf::Object {
    PF_DECLARE_CLASS(AFXDataHubConfiguration)

public:
    static pf::Ref<AFXDataHubConfiguration> make(pf::URL baseURL);
    static pf::Ref<AFXDataHubConfiguration> defaultConfiguration();

    const pf::URL& baseURL() const { return baseURL_; }
    pf::URL actions() const;

private:
    AFXDataHubConfiguration() = default;
    pf::URL baseURL_;
    mutable std::once_flag actionsOnce_;
    mutable pf::URL actions_;
};
