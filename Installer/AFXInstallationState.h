#pragma once

#include <cstdint>

// The installation manager's state (see AFXInstallationManager).
enum AFXInstallationState : std::int64_t {
    AFXInstallationStateIdle = 0,                       // created; after a stop
    AFXInstallationStateDownloading = 1,                // the first bytes of the archive arrived
    AFXInstallationStateDownloadingFailed = 2,          // download or unpacking failed, or no bundle
    AFXInstallationStateDownloaded = 3,                 // the archive arrived (unpacking, quarantine, silent launch)
    AFXInstallationStateConnectingServices = 4,         // the services factory was created
    AFXInstallationStateConnectingServicesFailed = 5,   // a service, the environment, the app or its workflow failed
    AFXInstallationStateInstallingApp = 6,              // the vendor app's install request was sent
    AFXInstallationStateAppInstallationFailed = 7,      // the install request failed
    AFXInstallationStatePreparingResources = 8,         // the app's workflow reported it installed
    AFXInstallationStateFinished = 9,                   // resource preparation ended
};
