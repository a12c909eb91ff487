#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Foundation/Ref.h"
#include "Platform/Foundation/URL.h"

class AFXAppInstance;
class AFXAppsManagementClient;

// Shows the result of a finished installation: opens the app's discovery page in the desktop
// client and, when a customer is signed in, the installed app itself
// AFXInstallationManager::kAppLaunchDelay later, from a detached process.
//
// Thread rule: stateless. open() runs on the caller's thread, except that finding the app may
// ask the apps management service; the callback then runs on its answer's queue.
class AFXInstalledAppLaunch {
public:
    // What the installation left.
    struct Installation {
        std::int64_t appID = 0;
        std::optional<pf::URL> desktopClientURL;
        bool canLaunchApp = false;
        pf::Ref<AFXAppInstance> appInstance;
        pf::Ref<AFXAppsManagementClient> appsManagementService;
    };

    // The callback gets whether the discovery page was opened.
    static void open(const Installation& installation, std::function<void(bool opened)> callback);

private:
    static bool openDiscoveryPage(const Installation& installation);
    // The installed app's bundle path: the stored instance's, else one vendor instance the
    // service knows of; nullopt when there is none.
    static void findInstalledAppPath(
        const Installation& installation,
        std::function<void(const std::optional<std::string>& path)> callback);
};
