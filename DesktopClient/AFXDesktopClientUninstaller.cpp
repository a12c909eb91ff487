/*
 * Removes an installed desktop client together with its launch agent. isInstalledCopy resolves
 * links in the bundle path and accepts the bundle only when its folder is one of the machine's or
 * the user's Applications folders. uninstall checks this before touching anything. It then unloads
 * the agent, deletes the agent's bundle and plist, signs the customer out, unregisters the client
 * and deletes its bundle. Each later step still runs after a failure, and only the first error is
 * reported.
 */
#include "DesktopClient/AFXDesktopClientUninstaller.h"

#include <filesystem>

#include "DesktopClient/AFXAgent.h"
#include "DesktopClient/AFXSilentLaunch.h"
#include "DesktopClient/Services/AFXSignedInCustomer.h"
#include "Platform/Foundation/Format.h"
#include "Platform/Registry/ApplicationRegistry.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/SearchPaths.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

namespace {

// Removes the item when it is there; remembers the first failure.
void removeIfPresent(const std::string& path, pf::Ref<pf::Error>& firstError) {
    pf::Ref<pf::Error> error;
    // A missing item counts as removed. `error` is filled only when a removal is attempted and
    // fails.
    if (!pf::FileManager::fileExists(path) || pf::FileManager::removeItem(path, &error)) return;
    KT_LOG_ERROR("Did fail to remove %@: %@", path, error);
    if (!firstError) firstError = error;
}

// std::filesystem::canonical resolves links and "." and ".." and fails for a path that does not
// exist. Any failure yields an empty string, which callers treat as no match.
std::string canonicalPath(const std::string& path) {
    std::error_code failure;
    const auto canonical = std::filesystem::canonical(path, failure);
    return failure ? std::string() : canonical.string();
}

}  // namespace

bool AFXDesktopClientUninstaller::isInstalledCopy(const std::string& clientBundlePath) {
    const std::string bundle = canonicalPath(clientBundlePath);
    if (bundle.empty()) return false;
    // Only the bundle's direct parent is compared. For example, /Applications/Quorix.app matches
    // /Applications, but /Applications/Tools/Quorix.app does not.
    const std::string folder = std::filesystem::path(bundle).parent_path().string();
    for (pf::SearchPathDomainMask domain : {pf::LocalDomainMask, pf::UserDomainMask}) {
        for (const std::string& applications : pf::searchPaths(pf::SearchPathDirectory::Applications, domain)) {
            if (const std::string candidate = canonicalPath(applications); !candidate.empty() && candidate == folder) return true;
        }
    }
    return false;
}

bool AFXDesktopClientUninstaller::uninstall(const std::string& clientBundlePath, pf::Ref<pf::Error>* error) {
    if (!isInstalledCopy(clientBundlePath)) {
        KT_LOG_ERROR("Refused to uninstall %@: it is not an installed desktop client", clientBundlePath);
        if (error) {
            *error = pf::Error::make(
                "com.quorix.DesktopClient", 1,
                pf::format("%@ is not an installed Quorix desktop client (installed copies lie in an Applications "
                           "folder); nothing was removed.",
                           clientBundlePath));
        }
        return false;
    }
    pf::Ref<pf::Error> firstError;
    const auto agent = AFXAgent::make(AFXSilentLaunch::kAgentName, pf::URL::fileURLWithPath(clientBundlePath, true));
    // The agent is unloaded before its files are deleted, so the running agent stops first.
    AFXAgent::unloadAgents({agent});
    removeIfPresent(agent->bundleDestinationURL().path(), firstError);
    removeIfPresent(agent->plistDestinationURL().path(), firstError);

    pf::Ref<pf::Error> signOutError;
    // A sign-out failure is reported only when no removal failed before it.
    if (!AFXSignedInCustomer::signOut(&signOutError) && !firstError) firstError = signOutError;

    // An unopenable registry skips unregistration without counting as a failure; the bundle is
    // still removed.
    if (auto registry = pf::ApplicationRegistry::open()) registry->unregisterApplication(clientBundlePath);
    removeIfPresent(clientBundlePath, firstError);
    if (firstError) {
        if (error) *error = firstError;
        return false;
    }
    KT_LOG_INFO("Removed the desktop client at %@ and its agent", clientBundlePath);
    return true;
}
