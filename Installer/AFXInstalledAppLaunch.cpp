/*
 * Opens a finished installation's page in the desktop client and, when the installation allows it,
 * launches the installed app after AFXInstallationManager::kAppLaunchDelay. open() always tries
 * the discovery page first and synchronously, and the callback reports only that result; a failed
 * app launch is just logged. findInstalledAppPath prefers the stored app instance and otherwise
 * asks the apps management service, so the callback may run later, after the service answers.
 */
#include "Installer/AFXInstalledAppLaunch.h"

#include <utility>

#include "AppsManagement/AFXAppsManagementClient.h"
#include "Installer/AFXDelayedApplicationLaunch.h"
#include "Installer/AFXInstallationManager.h"
#include "Installer/AFXInstallationUndo.h"
#include "Platform/Registry/ApplicationRegistry.h"
#include "Platform/Registry/Workspace.h"
#include "Platform/System/Bundle.h"
#include "SpecificTools/Catalogue/AFXAppInstance.h"
#include "SpecificTools/Customer/AFXStoreURLs.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

void AFXInstalledAppLaunch::open(const Installation& installation,
                                 std::function<void(bool opened)> callback) {
    // The page is opened before the path is looked up, so the callback's value never depends on
    // the app launch.
    const bool opened = openDiscoveryPage(installation);
    // Without canLaunchApp the callback runs before open() returns.
    if (!installation.canLaunchApp) {
        if (callback)
            callback(opened);
        return;
    }
    findInstalledAppPath(installation, [opened, callback = std::move(callback)](
                                           const std::optional<std::string>& path) {
        // With no path found, nothing is launched and nothing is logged.
        if (path) {
            pf::Ref<pf::Error> error;
            if (!AFXOpenApplicationAfterDelay(*path, AFXInstallationManager::kAppLaunchDelay,
                                              &error)) {
                KT_LOG_ERROR("Can't open %@: %@", *path, error);
            }
        }
        if (callback)
            callback(opened);
    });
}

bool AFXInstalledAppLaunch::openDiscoveryPage(const Installation& installation) {
    const std::optional<pf::URL>& client = installation.desktopClientURL;
    // No desktop client URL means no page and no log line.
    if (!client)
        return false;
    const pf::Ref<pf::Bundle> program = pf::Bundle::mainBundle();
    // The main bundle's CFBundleName names the sender; with no bundle or no such key,
    // kUnknownSender is used.
    const std::optional<std::string> programName =
        program ? program->stringForInfoDictionaryKey("CFBundleName") : std::nullopt;
    const pf::URL discoveryURL = afx_openAppsDiscoveryURLForCollection(
        std::nullopt, static_cast<std::uint64_t>(installation.appID),
        std::string(AFXInstallationManager::kDiscoverySenderDomain),
        programName.value_or(AFXInstallationManager::kUnknownSender));
    pf::Ref<pf::Error> error;
    bool opened = false;
    // When the registry can't be opened, opened stays false and the registry's error is what gets
    // logged.
    if (const auto registry = pf::ApplicationRegistry::open(&error)) {
        pf::Workspace workspace(*registry);
        opened =
            workspace.openURLWithApplication(discoveryURL.absoluteString(), client->path(), &error)
                .has_value();
    }
    if (!opened)
        KT_LOG_ERROR("Can't open %@ with %@: %@", discoveryURL.absoluteString(), client->path(),
                     error);
    return opened;
}

void AFXInstalledAppLaunch::findInstalledAppPath(
    const Installation& installation,
    std::function<void(const std::optional<std::string>&)> callback) {
    // A stored instance decides alone: if it has no bundle path, the callback gets nullopt without
    // asking the service.
    if (installation.appInstance)
        return callback(AFXInstallationUndo::bundlePathOfInstance(*installation.appInstance));
    if (!installation.appsManagementService)
        return callback(std::nullopt);
    installation.appsManagementService->fetchAppInstancesWithAppID(
        installation.appID, [callback](const KTValueOrError<pf::Set>& instances) {
            // A failed fetch and a set without a usable vendor instance both end in nullopt.
            if (instances.hasValue()) {
                for (const pf::Value& value : instances.value()) {
                    const auto found = std::dynamic_pointer_cast<AFXAppInstance>(value.object());
                    // Only Vendor instances count; the first one in the set's order whose bundle
                    // path resolves is used, and the return keeps the callback to one call.
                    if (found && found->kind() == AFXAppInstanceKind::Vendor) {
                        if (const auto path = AFXInstallationUndo::bundlePathOfInstance(*found))
                            return callback(path);
                    }
                }
            }
            callback(std::nullopt);
        });
}
