#pragma once

#include <optional>
#include <string>

#include "Platform/Dispatch/DispatchGroup.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/URL.h"

// One pending Launchpad watch: the app, the group it should join, and the dispatch group
// its waiter waits on (left exactly once: when the app is found in the group or the watch
// is abandoned). The bundle identifier is read from the bundle's Info.plist when the holder
// is made (nullopt when there is none).
// Thread rule: immutable; the watcher decides on its internal queue when the group is left.
class AFXLaunchpadWatchParamsHolder : public pf::Object {
    PF_DECLARE_CLASS(AFXLaunchpadWatchParamsHolder)

public:
    static pf::Ref<AFXLaunchpadWatchParamsHolder> make(const pf::URL& appURL, std::string groupName,
                                                       pf::DispatchGroup watchGroup);

    const pf::URL& appURL() const { return appURL_; }
    const std::string& groupName() const { return groupName_; }
    const pf::DispatchGroup& watchGroup() const { return watchGroup_; }
    const std::optional<std::string>& appBundleID() const { return appBundleID_; }

private:
    AFXLaunchpadWatchParamsHolder(const pf::URL& appURL, std::string groupName, pf::DispatchGroup watchGroup);

    const pf::URL appURL_;
    const std::string groupName_;
    const pf::DispatchGroup watchGroup_;
    const std::optional<std::string> appBundleID_;
};
