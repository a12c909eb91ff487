#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Installer/AFXInstallationStopSummary.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Ref.h"
#include "Platform/Foundation/URL.h"

class AFXAppInstance;
class AFXAppsManagementClient;
class AFXCodedApp;
class AFXSystemManagementClient;

// Undoes what one installation run did, in this order: stops the vendor app's installation
// that the run asked for (the agent then removes what that installation put in place),
// deletes an app the run installed (one found installed stays), and, when the run brought the
// desktop client, runs its uninstaller: the one its services name, or, when they never
// answered or can't name one, the client's own program with "--uninstall".
//
// Thread rule: stateless between calls; start() may be called from any queue. The steps run
// on the services' answer queues and a utility queue; `done` runs on the queue given.
class AFXInstallationUndo {
public:
    // What the run did.
    struct Work {
        pf::Ref<AFXAppsManagementClient> appsManagementService;
        pf::Ref<AFXSystemManagementClient> systemManagementService;
        pf::Ref<AFXCodedApp> app;
        std::string installationIdentifier;       // empty when the run sent no install request
        pf::Ref<AFXAppInstance> installedApp;     // only an app this run installed
        std::optional<pf::URL> desktopClientURL;  // where the run put the client
        bool clientWasInstalledBefore = false;
    };

    static void start(const Work& work, const pf::DispatchQueueRef& queue,
                      std::function<void(AFXInstallationStopSummary)> done);
    // Where an instance's bundle is now: its URL is a file reference that followed the bundle
    // (or the path where it was put); nullopt when the bundle is gone.
    static std::optional<std::string> bundlePathOfInstance(const AFXAppInstance& instance);
};
