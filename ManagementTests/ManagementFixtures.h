#pragma once

// What the management catalogue tests and their service program share: the models the
// fixture servers answer with, and the notification by which a server tells the tests of
// calls that have no answer of their own.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "SpecificTools/Catalogue/AFXCodedApp.h"
#include "SpecificTools/Catalogue/AFXTeaserAppInstance.h"
#include "SpecificTools/Catalogue/AFXVendorAppInstance.h"
#include "SpecificTools/Environment/AFXEndpointsManifest.h"
#include "SpecificTools/Environment/AFXEnvironment.h"

namespace afx::test {

// Posted by the service program for every operation without completion: the object is the
// operation's name, "arguments" what it received.
inline constexpr std::string_view kManagementCallNotification = "com.quorix.tests.management-call";
inline constexpr std::string_view kManagementCallArgumentsKey = "arguments";

inline pf::Ref<AFXEnvironment> environmentNamed(const std::string& host,
                                                pf::Ref<AFXEnvironmentID> identifier = nullptr) {
    auto manifest = AFXEndpointsManifest::make();
    manifest->setName(host);
    manifest->setOriginURL(*pf::URL::fromString("https://" + host + "/endpoints.json"));
    if (!identifier)
        identifier = AFXEnvironmentID::environmentIDWithManifestURL(manifest->originURL());
    return AFXEnvironment::make(identifier, manifest);
}

inline pf::Ref<AFXCodedApp> appWithID(std::int64_t identifier) {
    auto app = AFXCodedApp::make();
    app->identifier_ = identifier;
    app->name_ = "App " + std::to_string(identifier);
    return app;
}

// The bundle folder of an app, made on first use in the run's runtime folder (app instances are
// held by file reference, so their bundles must exist). Both processes share the folder.
inline pf::URL bundleURL(std::int64_t appID) {
    const char* runtime = std::getenv("QUORIX_RUNTIME_DIR");
    const std::filesystem::path bundle = std::filesystem::path(runtime ? runtime : "/tmp") /
                                         "Applications" / ("App" + std::to_string(appID) + ".app");
    std::error_code ignored;
    std::filesystem::create_directories(bundle, ignored);
    return pf::URL::fileURLWithPath(bundle.string(), true);
}

}  // namespace afx::test
