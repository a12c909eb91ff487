/*
 * Works out where an agent's files come from and go to, and runs its install steps. Source paths
 * derive from the container bundle, or the main bundle when none is set, plus the agent name;
 * destination paths come from the user's Application Support and Library folders. sourceBundle and
 * agentExecutableURL open the source bundle once and keep the results under mutex_, and bundleID,
 * plistSourceURL, plistDestinationURL and isLoaded all build on that kept bundle. installWithError
 * chains its steps with &&, so each runs only after the one before it succeeded.
 */
#include "DesktopClient/AFXAgent.h"

#include "SpecificTools/AppInstallation/AFXInstallApp.h"

#include "DesktopClient/AFXLaunchAgentTool.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/PropertyList.h"
#include "Platform/System/SearchPaths.h"
#include "SpecificTools/AFXAppInstaller.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/FoundationExtensions/KTLog.h"
#include "Toolkit/Helpers/VersionComparator/KTVersionComparator.h"

PF_DEFINE_CLASS(AFXAgent, pf::Object)

namespace {

// The key repairConfigWithError overwrites in the copied property list.
constexpr std::string_view kProgramArguments = "ProgramArguments";

// Resolves a standard folder in the user's domain to a file URL; used for both Application Support
// and Library.
pf::URL userFolder(pf::SearchPathDirectory directory) {
    return pf::URL::fileURLWithPath(pf::searchPath(directory, pf::UserDomainMask), true);
}

}  // namespace

// Used for the current name and, in copyWithError, for oldName_, so an install left under a
// previous name can be removed; e.g. "Helper.app" gives <Application
// Support>/Quorix/LaunchAgents/Helper.app.
pf::URL AFXAgentGetDestinationURL(std::string_view name) {
    return userFolder(pf::SearchPathDirectory::ApplicationSupport)
        .byAppendingPathComponent("Quorix", true)
        .byAppendingPathComponent("LaunchAgents", true)
        .byAppendingPathComponent(name, true);
}

// A new agent has no oldName and nothing cached; the source bundle is opened on first use.
pf::Ref<AFXAgent> AFXAgent::make(std::string name, std::optional<pf::URL> containerBundleURL) {
    auto agent = pf::make<AFXAgent>();
    agent->name_ = std::move(name);
    agent->containerBundleURL_ = std::move(containerBundleURL);
    return agent;
}

// Only name and container carry over: oldName_ and the cached bundle and executable URL do not, so
// the copy opens the source bundle again.
pf::Ref<AFXAgent> AFXAgent::copy() const {
    return make(name_, containerBundleURL_);
}

// Opened on every call, unlike sourceBundle, which is kept.
pf::Ref<pf::Bundle> AFXAgent::containerBundle() const {
    return containerBundleURL_ ? pf::Bundle::bundleWithURL(*containerBundleURL_) : pf::Bundle::mainBundle();
}

// Example: container /Apps/Client.app and name Helper.app give
// /Apps/Client.app/Contents/Library/LaunchServices/Helper.app.
pf::URL AFXAgent::bundleSourceURL() const {
    const pf::URL container = containerBundleURL_ ? *containerBundleURL_ : pf::Bundle::mainBundle()->bundleURL();
    return container.byAppendingPathComponent("Contents", true)
        .byAppendingPathComponent("Library", true)
        .byAppendingPathComponent("LaunchServices", true)
        .byAppendingPathComponent(name_, true);
}

pf::Ref<pf::Bundle> AFXAgent::sourceBundle() const {
    std::lock_guard lock(mutex_);
    if (!sourceBundleOpened_) {
        // Set before opening, so a failed open is kept too: every later call returns the same null
        // bundle without retrying.
        sourceBundleOpened_ = true;
        sourceBundle_ = pf::Bundle::bundleWithURL(bundleSourceURL());
    }
    return sourceBundle_;
}

// None when the source bundle could not be opened, which also makes isLoaded false and
// plistSourceURL none.
std::optional<std::string> AFXAgent::bundleID() const {
    const auto bundle = sourceBundle();
    return bundle ? bundle->bundleIdentifier() : std::nullopt;
}

std::optional<pf::URL> AFXAgent::plistSourceURL() const {
    const auto bundle = sourceBundle();
    const auto identifier = bundleID();
    if (!bundle || !identifier) return std::nullopt;
    // The property list is the source bundle's resource named after the bundle identifier.
    return bundle->URLForResource(*identifier, "plist");
}

pf::URL AFXAgent::bundleDestinationURL() const {
    return AFXAgentGetDestinationURL(name_);
}

pf::URL AFXAgent::plistDestinationURL() const {
    const auto source = plistSourceURL();
    // Falls back to the bundle identifier when the source bundle has no property list resource.
    const std::string fileName = source ? source->lastPathComponent() : bundleID().value_or("") + ".plist";
    return userFolder(pf::SearchPathDirectory::Library)
        .byAppendingPathComponent("LaunchAgents", true)
        .byAppendingPathComponent(fileName);
}

// Opened fresh each call so it reflects what is on disk after a copy or removal.
pf::Ref<pf::Bundle> AFXAgent::bundleAtDestination() const {
    return pf::Bundle::bundleWithURL(bundleDestinationURL());
}

std::optional<pf::URL> AFXAgent::agentExecutableURL() const {
    // Taken before locking, because sourceBundle locks the same non-recursive mutex_ and would
    // deadlock if called under it.
    const auto bundle = sourceBundle();
    std::lock_guard lock(mutex_);
    if (!agentExecutableURL_ && bundle) {
        const auto executable = bundle->executablePath();
        const std::string root = bundle->bundlePath() + "/";
        // The root ends in "/", so a sibling path that merely shares the prefix does not match;
        // e.g. <source>/Contents/MacOS/Helper becomes <destination>/Contents/MacOS/Helper. An
        // executable outside the root leaves the URL unset, and it is tried again on the next
        // call.
        if (executable && executable->starts_with(root)) {
            agentExecutableURL_ = pf::URL::fileURLWithPath(bundleDestinationURL().path() + "/" + executable->substr(root.size()));
        }
    }
    return agentExecutableURL_;
}

std::optional<std::string> AFXAgent::agentExecutablePath() const {
    const auto url = agentExecutableURL();
    return url ? std::optional(url->path()) : std::nullopt;
}

bool AFXAgent::installWithError(pf::Ref<pf::Error>* error) {
    // removeFromQuarantine always returns true, so only the first three steps can fail the chain.
    return copyWithError(error) && verifyCopyWithError(error) && repairConfigWithError(error) && removeFromQuarantine(error);
}

bool AFXAgent::verifyCopyWithError(pf::Ref<pf::Error>* error) {
    // The copy is what will run: it is checked, not the source, and goes again if it fails.
    const std::string destination = bundleDestinationURL().path();
    const std::optional<std::string> identifier = bundleID();
    pf::Ref<pf::Error> failure;
    if (identifier && AFXValidateAppWithRequirement(pf::URL::fileURLWithPath(destination, true),
                                                    AFXRequirementForMakerApp(*identifier), &failure))
        return true;
    // Only without an identifier; otherwise failure already holds the validator's error.
    if (!identifier) failure = afx_makeErrorOfMissingObjectOfKind("agent bundle identifier");
    KT_LOG_ERROR("The agent copied to %@ is not the maker's: %@", destination, failure);
    // The unverified copy is deleted so it is not left in place to run.
    pf::FileManager::removeItem(destination);
    if (error) *error = afx_makeFailedInstallOfAgentNamed(name_, "verify", failure);
    return false;
}

bool AFXAgent::copyWithError(pf::Ref<pf::Error>* error) {
    pf::Ref<pf::Error> failure;
    // A failed removal of the old-name install is recorded but does not stop the copy; the method
    // still returns false at the end.
    if (oldName_) {
        const std::string old = AFXAgentGetDestinationURL(*oldName_).path();
        pf::Ref<pf::Error> removal;
        if (pf::FileManager::itemExists(old) && !pf::FileManager::removeItem(old, &removal)) failure = removal;
    }
    const std::string destination = bundleDestinationURL().path();
    pf::Ref<pf::Error> preparation;
    // An existing destination is removed so copyItem gets a free target; when absent, its parent
    // folder is created instead.
    const bool prepared = pf::FileManager::itemExists(destination)
                              ? pf::FileManager::removeItem(destination, &preparation)
                              : pf::FileManager::createDirectory(pf::FileManager::deletingLastPathComponent(destination),
                                                                 true, &preparation);
    if (!prepared) failure = preparation;
    // Copies only after preparation succeeded; a copy error replaces any earlier old-name removal
    // error.
    if (prepared) {
        pf::Ref<pf::Error> copying;
        if (!pf::FileManager::copyItem(bundleSourceURL().path(), destination, &copying)) failure = copying;
    }
    if (!failure) return true;
    if (error) *error = afx_makeFailedInstallOfAgentNamed(name_, "copy", failure);
    return false;
}

bool AFXAgent::repairConfigWithError(pf::Ref<pf::Error>* error) {
    // Derived from the destination path, so this step expects copyWithError to have run first.
    const auto executablePath = agentExecutablePath();
    KT_PARAMETER_ASSERT_TEXT(executablePath.has_value(), "self.agentExecutablePath");
    pf::Ref<pf::Error> failure;
    const auto source = plistSourceURL();
    std::optional<pf::Value> plist;
    if (source) plist = pf::PropertyList::readFile(source->path(), &failure);
    else failure = pf::Error::make("pf.PropertyList", 1, "The agent carries no launch-agent property list.");
    // When reading failed, plist is empty and failure already holds the read error, so control
    // falls through to the final error.
    if (plist && plist->dictionary()) {
        pf::Dictionary configuration = *plist->dictionary();
        // Whatever ProgramArguments the source held is replaced by the installed executable
        // followed by kServerArgument.
        configuration.set(pf::Value(std::string(kProgramArguments)),
                          pf::Value(pf::Array{pf::Value(*executablePath), pf::Value(std::string(kServerArgument))}));
        const std::string destination = plistDestinationURL().path();
        if (pf::FileManager::createDirectory(pf::FileManager::deletingLastPathComponent(destination), true, &failure) &&
            pf::PropertyList::writeFile(pf::Value(std::move(configuration)), destination, pf::PropertyList::Format::XML,
                                        &failure)) {
            return true;
        }
    } else if (plist) {
        failure = pf::Error::make("pf.PropertyList", 1, "The agent's launch-agent property list is not a dictionary.");
    }
    if (error) *error = afx_makeFailedInstallOfAgentNamed(name_, "repairConfig", failure);
    return false;
}

bool AFXAgent::removeFromQuarantine(pf::Ref<pf::Error>* error) {
    // Its result is ignored: error may be filled, yet the step reports success.
    AFXRemoveFromQuarantine(bundleDestinationURL().path(), error);
    return true;
}

bool AFXAgent::isLoaded() const {
    const auto label = bundleID();
    // Exit status 0 from "list <label>" counts as loaded; without a bundle identifier the agent is
    // never loaded.
    return label && AFXLaunchAgentTool::perform({"list", *label}) == 0;
}

bool AFXAgent::wantsUpdate() const {
    const auto installed = bundleAtDestination();
    if (!installed || installed->infoDictionaryError() || installed->infoDictionary().empty()) return true;
    if (!isLoaded()) return true;
    const auto version = installed->stringForInfoDictionaryKey("CFBundleShortVersionString");
    // Checked after install and load state; e.g. installed "1.9.7" compares ascending to "1.9.8"
    // and wants an update, "1.9.8" does not, and a missing version string always does.
    return !version || KTCompareVersion(*version, kFrameworkVersion) == KTVersionComparator::OrderedAscending;
}

void AFXAgent::loadAgents(const std::vector<pf::Ref<AFXAgent>>& agents) {
    launchctlPerformOperationWithArguments({"load", "-wF"}, agents);
}

void AFXAgent::unloadAgents(const std::vector<pf::Ref<AFXAgent>>& agents) {
    launchctlPerformOperationWithArguments({"unload", "-wF"}, agents);
}

void AFXAgent::launchctlPerformOperationWithArguments(const std::vector<std::string>& arguments,
                                                      const std::vector<pf::Ref<AFXAgent>>& agents) {
    // All agents go into one tool run; an empty list still runs the tool with just `arguments`.
    std::vector<std::string> task = arguments;
    for (const auto& agent : agents) task.push_back(agent->plistDestinationURL().path());
    pf::Ref<pf::Error> error;
    if (AFXLaunchAgentTool::perform(task, &error) != 0) {
        pf::Array described;
        for (const std::string& argument : task) described.push_back(pf::Value(argument));
        KT_LOG_ERROR("Did fail to perform task %@", pf::Value(std::move(described)));
        // The tool's error is logged only when it set one.
        if (error) KT_LOG_ERROR("%@", error);
    }
}
