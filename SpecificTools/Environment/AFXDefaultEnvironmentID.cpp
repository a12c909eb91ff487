/*
 * Gives the default environment ID the shared default manifest URL and a hash that is the same for
 * every instance.
 */
#include "SpecificTools/Environment/AFXDefaultEnvironmentID.h"

#include <functional>
#include <string_view>

#include "SpecificTools/Environment/AFXEndpointsManifest.h"

KT_DEFINE_REFLECTED_CLASS(AFXDefaultEnvironmentID, AFXEnvironmentID, )

pf::URL AFXDefaultEnvironmentID::manifestURL() const {
    return AFXEndpointsManifest::defaultEndpointsManifestURL();
}

std::size_t AFXDefaultEnvironmentID::hash() const {
    return std::hash<std::string_view>()("default");
}
