/*
 * Holds the events URL the data hub posts to, and derives the "actions" URL beside it on first
 * request, then returns that same URL.
 */
#include "SpecificTools/Analytics/AFXDataHubConfiguration.h"

#include "SpecificTools/Errors/AFXStoreHosts.h"

PF_DEFINE_CLASS(AFXDataHubConfiguration, pf::Object, )

pf::Ref<AFXDataHubConfiguration> AFXDataHubConfiguration::make(pf::URL baseURL) {
    auto configuration = pf::make<AFXDataHubConfiguration>();
    configuration->baseURL_ = std::move(baseURL);
    return configuration;
}

pf::Ref<AFXDataHubConfiguration> AFXDataHubConfiguration::defaultConfiguration() {
    return make(AFXStoreWebHostURL().byAppendingPathComponent("events"));
}

pf::URL AFXDataHubConfiguration::actions() const {
    // call_once makes concurrent first callers build the URL exactly once.
    std::call_once(actionsOnce_, [this] { actions_ = baseURL_.byAppendingPathComponent("actions"); });
    return actions_;
}
