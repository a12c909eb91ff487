/*
 * Sets up what a silent launch needs and installs the agent. prepareEnvironment creates the
 * client's three per-user folders, stores the launch time in the standard defaults, marks the
 * current environment prepared, and finally registers the bundle. Each step stops at the first
 * failure and returns false with `error`, except registration, which only logs. prepareAgent
 * writes the agent configuration from this launch first, because whether that changed decides,
 * along with AFXAgent::wantsUpdate, whether the agent is stopped, reinstalled and loaded again.
 */
#include "DesktopClient/AFXSilentLaunch.h"

#include "DesktopClient/AFXAgent.h"
#include "DesktopClient/AFXAgentConfiguration.h"
#include "DesktopClient/Services/AFXCurrentEnvironment.h"
#include "Platform/System/SystemError.h"
#include "SpecificTools/Errors/AFXErrors.h"

#include "Platform/Foundation/Date.h"
#include "Platform/Registry/ApplicationRegistry.h"
#include "Platform/System/Bundle.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/SearchPaths.h"
#include "SpecificTools/AFXUserDefaults.h"
#include "SpecificTools/Services/AFXServicesFactory.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

std::string AFXSilentLaunch::applicationSupportFolder() {
    return pf::searchPath(pf::SearchPathDirectory::ApplicationSupport, pf::UserDomainMask) + "/Quorix";
}

std::string AFXSilentLaunch::cachesFolder() {
    // Unlike the other two folders, this one is named after the bundle identifier, not "Quorix".
    return pf::searchPath(pf::SearchPathDirectory::Caches, pf::UserDomainMask) + "/" +
           std::string(AFXDesktopClientBundleIdentifier);
}

std::string AFXSilentLaunch::logsFolder() {
    return pf::searchPath(pf::SearchPathDirectory::Logs, pf::UserDomainMask) + "/Quorix";
}

void AFXSilentLaunch::registerClientBundle() {
    const auto bundle = pf::Bundle::mainBundle();
    // A program not run from a ".app" bundle has nothing to register and returns without logging.
    if (!bundle || !bundle->bundlePath().ends_with(".app")) return;
    pf::Ref<pf::Error> error;
    const auto registry = pf::ApplicationRegistry::open(&error);
    // A failure is logged only and never reaches the caller.
    if (!registry || !registry->registerApplication(bundle->bundlePath(), &error))
        KT_LOG_ERROR("Did fail to register the desktop client at %@: %@", bundle->bundlePath(), error);
}

bool AFXSilentLaunch::prepareEnvironment(pf::Ref<pf::Error>* error) {
    // Stops at the first folder that can't be created, so later folders and the defaults stay
    // untouched.
    for (const std::string& folder : {applicationSupportFolder(), cachesFolder(), logsFolder()}) {
        if (!pf::FileManager::createDirectory(folder, true, error, 0700)) return false;
    }
    if (!afx_standardUserDefaults()->setObject(pf::Date::now(), kLastSilentLaunchDateKey, error)) return false;
    // The mark is written only after the folders and the launch date succeeded.
    if (!markEnvironmentPrepared(AFXCurrentEnvironment::environmentID(), error))
        return false;
    registerClientBundle();
    KT_LOG_INFO("Environment prepared in %@", applicationSupportFolder());
    return true;
}

bool AFXSilentLaunch::markEnvironmentPrepared(const pf::Ref<AFXEnvironmentID>& environmentID,
                                              pf::Ref<pf::Error>* error) {
    // The key is scoped to the environment's ID, so each environment has its own flag.
    return afx_standardUserDefaults()->setObject(
        pf::Value(true), afx_scopedKey(pf::Value(environmentID), AFXEnvironmentWasPreparedKey),
        error);
}

bool AFXSilentLaunch::prepareAgent(pf::Ref<pf::Error>* error) {
    const auto agent = AFXAgent::make(kAgentName);
    // What the agent trusts comes from this launch, never from the client that starts it.
    bool configurationChanged = false;
    // Runs before the early return, so an unchanged agent still gets the configuration of this
    // launch.
    if (!AFXAgentConfiguration::writeFromEnvironment(error, &configurationChanged)) return false;
    if (!agent->wantsUpdate() && !configurationChanged) {
        KT_LOG_INFO("Agent %@ is loaded and current", agent->bundleDestinationURL().path());
        return true;
    }
    // An older agent, or one started with other settings, may be running: it stops before its
    // copy is replaced.
    if (agent->isLoaded()) AFXAgent::unloadAgents({agent});
    if (!agent->installWithError(error)) return false;
    AFXAgent::loadAgents({agent});
    // loadAgents reports nothing, so loading is confirmed by asking the agent, and a failure
    // becomes an install error for the "load" step.
    if (!agent->isLoaded()) {
        return pf::reportError(error, afx_makeFailedInstallOfAgentNamed(agent->name(), "load", nullptr));
    }
    KT_LOG_INFO("Agent installed and loaded from %@", agent->bundleDestinationURL().path());
    return true;
}
