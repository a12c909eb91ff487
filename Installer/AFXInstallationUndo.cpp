/*
 * Undoes an installation run as a chain of callbacks. start decides up front whether an
 * installation must be stopped and whether the desktop client must be uninstalled. It then stops
 * the installation, removes the app this run installed and runs the client's uninstaller, each
 * step calling the next. A shared summary collects what was done and is handed by value to `done`
 * on the given queue. Uninstallers run on a global utility queue, and the other steps run wherever
 * the previous answer arrived.
 */
#include "Installer/AFXInstallationUndo.h"

#include <unistd.h>

#include <memory>
#include <utility>

#include "AppsManagement/AFXAppsManagementClient.h"
#include "Installer/AFXInstallationManager.h"
#include "Platform/System/Bundle.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/FileReference.h"
#include "Platform/System/Process.h"
#include "SpecificTools/Catalogue/AFXAppInstance.h"
#include "SystemManagement/AFXSystemManagementClient.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

namespace {

using Summary = std::shared_ptr<AFXInstallationStopSummary>;

void removeInstalledApp(const pf::Ref<AFXAppInstance>& instance, const Summary& summary) {
    if (!instance)
        return;
    // Marked removed as soon as an instance exists, even when its bundle path is gone or the
    // removal fails.
    summary->removedApp = true;
    const std::optional<std::string> path = AFXInstallationUndo::bundlePathOfInstance(*instance);
    if (!path)
        return;
    if (pf::FileManager::fileExists(*path))
        pf::FileManager::removeItem(*path);  // errors ignored
    // The apps folder goes too when nothing else is in it (rmdir leaves a full one alone).
    ::rmdir(pf::FileManager::deletingLastPathComponent(*path).c_str());
}

// Runs the uninstaller off the answer's queue (it may take its time), then `next`.
void runUninstaller(pf::ProcessLaunch launch, const Summary& summary, std::function<void()> next) {
    pf::DispatchQueue::global(pf::DispatchQoS::utility)
        ->async([launch = std::move(launch), summary, next = std::move(next)] {
            // Input from null and output and error to pipes, so the uninstaller cannot wait on
            // input and what it printed can be logged.
            pf::ProcessLaunch quiet = launch;
            quiet.standardInput = pf::ProcessLaunch::Stream::Null;
            quiet.standardOutput = pf::ProcessLaunch::Stream::Pipe;
            quiet.standardError = pf::ProcessLaunch::Stream::Pipe;
            pf::Ref<pf::Error> error;
            const auto run = pf::Process::run(quiet, {}, &error);
            if (run) {
                // Uninstalled only on a successful termination; a launch failure leaves the flag
                // false. next runs in either case, so the chain always reaches done.
                summary->uninstalledDesktopClient = run->termination.succeeded();
                const std::string said = std::string(run->standardOutput.stringView()) +
                                         std::string(run->standardError.stringView());
                KT_LOG_INFO("The desktop client's uninstaller ended with status %d: %@",
                            run->termination.status, said);
            } else {
                KT_LOG_ERROR("Can't run the desktop client's uninstaller: %@", error);
            }
            next();
        });
}

}  // namespace

std::optional<std::string> AFXInstallationUndo::bundlePathOfInstance(
    const AFXAppInstance& instance) {
    const std::optional<pf::URL> url = pf::FileReference::filePathURL(instance.URL());
    // nullopt when the URL does not resolve to a file path or the path is empty.
    if (!url || url->path().empty())
        return std::nullopt;
    return url->path();
}

void AFXInstallationUndo::start(const Work& work, const pf::DispatchQueueRef& queue,
                                std::function<void(AFXInstallationStopSummary)> done) {
    const pf::Ref<AFXSystemManagementClient> system = work.systemManagementService;
    // A client this run put in place goes again. Its services name its uninstaller; before
    // they answered, or when they can't name one, the client's own program is its uninstaller.
    const pf::Ref<pf::Bundle> clientBundle =
        work.desktopClientURL ? pf::Bundle::bundleWithURL(*work.desktopClientURL) : nullptr;
    const std::optional<std::string> clientProgram =
        clientBundle ? clientBundle->executablePath() : std::nullopt;
    const bool hasClientProgram = clientProgram && pf::FileManager::fileExists(*clientProgram);
    // Example: the run placed the client but its system service never arrived; the client is
    // uninstalled only if its program file exists. With the service, the service is asked first.
    const bool uninstallClient = !work.clientWasInstalledBefore && (system || hasClientProgram);
    const auto summary = std::make_shared<AFXInstallationStopSummary>();
    // Set from what the run sent, before the agent has answered the stop.
    summary->stoppedAppInstallation =
        work.appsManagementService && work.app && !work.installationIdentifier.empty();

    const auto uninstallWithClientProgram = [clientProgram, hasClientProgram,
                                             summary](std::function<void()> next) {
        if (!hasClientProgram)
            return next();
        runUninstaller({*clientProgram, {AFXInstallationManager::kDesktopClientUninstallArgument}},
                       summary, next);
    };
    // Order of choice: nothing when the client was there before; the service's uninstaller path
    // and arguments when it names one; otherwise the client's program with the uninstall argument,
    // if that file exists.
    const auto uninstall = [system, uninstallClient, uninstallWithClientProgram,
                            summary](std::function<void()> next) {
        if (!uninstallClient)
            return next();
        if (!system)
            return uninstallWithClientProgram(next);
        system->fetchUninstallerExecutableInfoWithType(
            AFXInstallationManager::kDesktopClientUninstallerType,
            [uninstallWithClientProgram, summary,
             next](const KTValueOrError<pf::Ref<AFXExecutableInfo>>& info) {
                if (!info.hasValue()) {
                    KT_LOG_ERROR("No uninstaller for the desktop client: %@", info.error());
                    return uninstallWithClientProgram(next);
                }
                runUninstaller({info.value()->path(), info.value()->arguments()}, summary, next);
            });
    };
    // done always runs on the caller's queue, whichever queue the last step ended on.
    auto finish = [queue, summary, done = std::move(done)] {
        queue->async([summary, done] { done(*summary); });
    };
    // The vendor app goes first: the client's uninstaller takes its agent down, which would
    // cut short the agent's removal of what the installation put in place.
    auto afterApp = [instance = work.installedApp, summary, uninstall, finish] {
        removeInstalledApp(instance, summary);
        uninstall(finish);
    };
    if (!summary->stoppedAppInstallation)
        return afterApp();
    // A failed stop is only logged; removing the app and uninstalling the client go on.
    work.appsManagementService->stopInstallVendorApp(
        work.app, work.installationIdentifier, [afterApp](const pf::Ref<pf::Error>& error) {
            if (error)
                KT_LOG_ERROR("Stopping the vendor app's installation failed: %@", error);
            afterApp();
        });
}
