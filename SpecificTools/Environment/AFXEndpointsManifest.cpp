/*
 * Fills a manifest from a decoded endpoints document and turns a manifest into an environment.
 * setupWithJSON reads the name and endpoint list through KTJSONParser, then routes each endpoint
 * by its ID to one of four setters that go through changeValueForKey. makeEnvironmentWithID pairs
 * a copy of the manifest with an ID and with folders from AFXEnvironmentDirectories.
 */
#include "SpecificTools/Environment/AFXEndpointsManifest.h"

#include <mutex>

#include "SpecificTools/Environment/AFXEnvironment.h"
#include "SpecificTools/Environment/AFXEnvironmentDirectories.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "SpecificTools/Errors/AFXStoreHosts.h"
#include "Toolkit/Helpers/JSON/KTJSONParser.h"

KT_DEFINE_REFLECTED_CLASS(AFXEndpointsManifest, AFXBaseMutableModelObject,
                          p.property("name", &AFXEndpointsManifest::name_);
                          p.property("originURL", &AFXEndpointsManifest::originURL_);
                          p.property("endpointForCustomerAPI", &AFXEndpointsManifest::customer_);
                          p.property("endpointForStoreAPI", &AFXEndpointsManifest::store_);
                          p.property("endpointForUsageReportingAPI", &AFXEndpointsManifest::reporting_);
                          p.property("endpointForRecommendationsAPI", &AFXEndpointsManifest::recommendations_);)

pf::URL AFXEndpointsManifest::defaultEndpointsManifestURL() {
    // Built on the first call only; concurrent first callers wait for that one initialisation.
    static const pf::URL url = AFXStoreWebHostURL().byAppendingPathComponent("endpoints.json");
    return url;
}

bool AFXEndpointsManifest::setupWithJSON(const pf::Value& json, pf::Ref<pf::Error>* error) {
    pf::Ref<KTJSONParser> parser = KTJSONParser::make(json);
    // When there is no parser for the input, an empty dictionary stands in, so the reads below
    // fail through lastError rather than through a null reader.
    if (!parser) parser = KTJSONParser::make(pf::Dictionary());
    std::optional<std::string> name = parser->stringForKeyPath("data.attributes.name");
    const pf::Value list = parser->objectForKeyPath("data.relationships.endpoints", pf::Class::array());
    if (parser->lastError()) {
        if (error) *error = parser->lastError();
        return false;
    }
    // The name is set before any endpoint is read, so a later failure returns false with the name
    // and any earlier endpoints already changed.
    setName(std::move(*name));

    pf::Ref<pf::Error> elementError;
    for (const pf::Value& element : *list.array()) {
        pf::Ref<KTJSONParser> entry = KTJSONParser::make(element);
        if (!entry) entry = KTJSONParser::make(pf::Dictionary());
        // The base URL first: the reader yields nothing after its first failed read, and a
        // missing ID must not be mistaken for a missing base URL.
        const std::optional<std::string> baseURLText = entry->stringForKeyPath("data.attributes.base_url");
        const std::optional<std::string> identifier = entry->stringForKeyPath("data.id");
        const std::optional<pf::Number> selfSufficient = entry->numberForKeyPath("data.attributes.self_sufficient");
        if (!baseURLText) {
            if (error) *error = afx_endpoinstManifestIsCorruptedWithKey("base_url");
            return false;
        }
        const std::optional<pf::URL> baseURL = pf::URL::fromString(*baseURLText);
        if (!baseURL || baseURL->scheme().empty()) {
            if (error) *error = afx_endpoinstManifestIsCorruptedWithKey("valid base_url");
            return false;
        }
        // A missing ID or flag skips only this element; the first such error is kept and the loop
        // goes on.
        if (entry->lastError()) {
            if (!elementError) elementError = entry->lastError();
            continue;
        }
        auto endpoint = AFXEndpoint::make(*baseURL, selfSufficient->boolValue() ? AFXEndpoint::kTypeSelfSufficient
                                                                                 : AFXEndpoint::kTypeNeedy);
        // IDs other than these four are ignored, and a repeated ID replaces the endpoint set
        // before it, so the last one in the list wins.
        if (*identifier == "customer") {
            setEndpointForCustomerAPI(endpoint);
        } else if (*identifier == "store") {
            setEndpointForStoreAPI(endpoint);
        } else if (*identifier == "reporting") {
            setEndpointForUsageReportingAPI(endpoint);
        } else if (*identifier == "recommendations") {
            setEndpointForRecommendationsAPI(endpoint);
        }
    }
    // An element error still returns true, so callers must judge success by the result, not by
    // whether the error was set.
    if (elementError && error) *error = elementError;
    return true;
}

pf::Ref<AFXEnvironment> AFXEndpointsManifest::makeEnvironmentWithID(const pf::Ref<AFXEnvironmentID>& identifier) const {
    // The environment gets the object that copy() returns, not this manifest, so setters called
    // later on either object leave the other's fields alone.
    auto manifest = std::dynamic_pointer_cast<AFXEndpointsManifest>(copy());
    auto environment = AFXEnvironment::make(identifier, manifest);
    // The apps and teasers folders are the same for every environment; databases and resources
    // live under the ID's own directory name.
    environment->setURLForAppsDirectory(AFXSharedAppsDirectoryURL());
    environment->setURLForTeasersDirectory(AFXTeasersDirectoryURL());
    environment->setURLForPersistentDirectory(AFXEnvironmentSubdirectoryURL(*identifier, "Databases"));
    environment->setURLForResourcesDirectory(AFXEnvironmentSubdirectoryURL(*identifier, "Resources"));
    return environment;
}
