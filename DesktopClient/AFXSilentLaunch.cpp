#include "DesktopClient/AFXSilentLaunch.h"

#include "Platform/Foundation/Date.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/SearchPaths.h"
#include "SpecificTools/AFXUserDefaults.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

std::string AFXSilentLaunch::applicationSupportFolder() {
    return pf::searchPath(pf::SearchPathDirectory::ApplicationSupport, pf::UserDomainMask) + "/Quorix";
}

std::string AFXSilentLaunch::cachesFolder() {
    return pf::searchPath(pf::SearchPathDirectory::Caches, pf::UserDomainMask) + "/" +
           std::string(AFXDesktopClientBundleIdentifier);
}

std::string AFXSilentLaunch::logsFolder() {
    return pf::searchPath(pf::SearchPathDirectory::Logs, pf::UserDomainMask) + "/Quorix";
}

bool AFXSilentLaunch::prepareEnvironment(pf::Ref<pf::Error>* error) {
    for (const std::string& folder : {applicationSupportFolder(), cachesFolder(), logsFolder()}) {
        if (!pf::FileManager::createDirectory(folder, true, error, 0700)) return false;
    }
    if (!afx_standardUserDefaults()->setObject(pf::Date::now(), kLastSilentLaunchDateKey, error)) return false;
    KT_LOG_INFO("Environment prepared in %@", applicationSupportFolder());
    return true;
}
