#include "DesktopClient/AFXDesktopClientUninstaller.h"

#include "DesktopClient/AFXAgent.h"
#include "DesktopClient/AFXSilentLaunch.h"
#include "DesktopClient/Services/AFXSignedInCustomer.h"
#include "Platform/Registry/ApplicationRegistry.h"
#include "Platform/System/FileManager.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

namespace {

// Removes the item when it is there; remembers the first failure.
void removeIfPresent(const std::string& path, pf::Ref<pf::Error>& firstError) {
    pf::Ref<pf::Error> error;
    if (!pf::FileManager::fileExists(path) || pf::FileManager::removeItem(path, &error)) return;
    KT_LOG_ERROR("Did fail to remove %@: %@", path, error);
    if (!firstError) firstError = error;
}

}  // namespace

bool AFXDesktopClientUninstaller::uninstall(const std::string& clientBundlePath, pf::Ref<pf::Error>* error) {
    pf::Ref<pf::Error> firstError;
    const auto agent = AFXAgent::make(AFXSilentLaunch::kAgentName, pf::URL::fileURLWithPath(clientBundlePath, true));
    AFXAgent::unloadAgents({agent});
    removeIfPresent(agent->bundleDestinationURL().path(), firstError);
    removeIfPresent(agent->plistDestinationURL().path(), firstError);

    pf::Ref<pf::Error> signOutError;
    if (!AFXSignedInCustomer::signOut(&signOutError) && !firstError) firstError = signOutError;

    if (auto registry = pf::ApplicationRegistry::open()) registry->unregisterApplication(clientBundlePath);
    removeIfPresent(clientBundlePath, firstError);
    if (firstError) {
        if (error) *error = firstError;
        return false;
    }
    KT_LOG_INFO("Removed the desktop client at %@ and its agent", clientBundlePath);
    return true;
}
