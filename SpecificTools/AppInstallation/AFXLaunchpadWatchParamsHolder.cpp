/*
 * Builds the immutable record of one pending Launchpad watch, reading the app's bundle identifier
 * once when the record is made.
 */
#include "SpecificTools/AppInstallation/AFXLaunchpadWatchParamsHolder.h"

#include <utility>

#include "SpecificTools/AppInstallation/Bundles/KTBundleInformation.h"

PF_DEFINE_CLASS(AFXLaunchpadWatchParamsHolder, pf::Object, )

pf::Ref<AFXLaunchpadWatchParamsHolder> AFXLaunchpadWatchParamsHolder::make(const pf::URL& appURL,
                                                                           std::string groupName,
                                                                           pf::DispatchGroup watchGroup) {
    return pf::make<AFXLaunchpadWatchParamsHolder>(appURL, std::move(groupName), std::move(watchGroup));
}

// The identifier is read from the bundle here, once, so every later check uses this value even if
// the bundle changes afterwards.
AFXLaunchpadWatchParamsHolder::AFXLaunchpadWatchParamsHolder(const pf::URL& appURL, std::string groupName,
                                                             pf::DispatchGroup watchGroup)
    : appURL_(appURL),
      groupName_(std::move(groupName)),
      watchGroup_(std::move(watchGroup)),
      appBundleID_(KTBundleIDFromBundleAtURL(appURL)) {}
