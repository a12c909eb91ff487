#pragma once

#include <string>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/URL.h"
#include "SpecificTools/Environment/AFXEndpoint.h"
#include "SpecificTools/Model/AFXBaseMutableModelObject.h"

class AFXEnvironment;
class AFXEnvironmentID;

// The list of a deployment's web API bases, as its "endpoints.json" document gives them:
//   {"data": {"attributes": {"name": "…"},
//             "relationships": {"endpoints": [
//                 {"data": {"id": "customer", "attributes": {"base_url": "https://…/", "self_sufficient": false}}},
//                 …]}}}
// Endpoints with the IDs "customer", "store", "reporting" and "recommendations" are kept;
// others are skipped.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXEndpointsManifest : public AFXBaseMutableModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXEndpointsManifest)

public:
    static pf::Ref<AFXEndpointsManifest> make() { return pf::make<AFXEndpointsManifest>(); }

    // "endpoints.json" at the root of the store's web host (AFXStoreHosts), computed once
    // per process.
    static pf::URL defaultEndpointsManifestURL();

    // Fills the manifest from a decoded document. False, with the reader's error, when the
    // name or the endpoint list is missing. An endpoint without a usable base URL stops
    // the reading with the corrupted-manifest error, and that too is a failure: a
    // manifest that lost an endpoint must not be taken for a whole one. A missing ID or
    // flag of an element is handed out (the first such error) but the others are read.
    bool setupWithJSON(const pf::Value& json, pf::Ref<pf::Error>* error = nullptr);

    // A new environment of this manifest for the ID, with its folders (see AFXEnvironment).
    pf::Ref<AFXEnvironment> makeEnvironmentWithID(const pf::Ref<AFXEnvironmentID>& identifier) const;

    const std::string& name() const { return name_; }
    void setName(std::string name) { changeValueForKey("name", name_, std::move(name)); }
    const pf::URL& originURL() const { return originURL_; }
    void setOriginURL(pf::URL url) { changeValueForKey("originURL", originURL_, std::move(url)); }
    const pf::Ref<AFXEndpoint>& endpointForCustomerAPI() const { return customer_; }
    const pf::Ref<AFXEndpoint>& endpointForStoreAPI() const { return store_; }
    const pf::Ref<AFXEndpoint>& endpointForUsageReportingAPI() const { return reporting_; }
    const pf::Ref<AFXEndpoint>& endpointForRecommendationsAPI() const { return recommendations_; }
    void setEndpointForCustomerAPI(pf::Ref<AFXEndpoint> e) { changeValueForKey("endpointForCustomerAPI", customer_, std::move(e)); }
    void setEndpointForStoreAPI(pf::Ref<AFXEndpoint> e) { changeValueForKey("endpointForStoreAPI", store_, std::move(e)); }
    void setEndpointForUsageReportingAPI(pf::Ref<AFXEndpoint> e) {
        changeValueForKey("endpointForUsageReportingAPI", reporting_, std::move(e));
    }
    void setEndpointForRecommendationsAPI(pf::Ref<AFXEndpoint> e) {
        changeValueForKey("endpointForRecommendationsAPI", recommendations_, std::move(e));
    }

private:
    AFXEndpointsManifest() = default;
    std::string name_;
    pf::URL originURL_;
    pf::Ref<AFXEndpoint> customer_;
    pf::Ref<AFXEndpoint> store_;
    pf::Ref<AFXEndpoint> reporting_;
    pf::Ref<AFXEndpoint> recommendations_;
};
