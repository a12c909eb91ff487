#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/URL.h"
#include "Platform/System/Bundle.h"

// The agent program a desktop client carries in "Contents/Library/LaunchServices/<name>":
// installs it outside the client's bundle (so the client can be replaced while the agent
// runs), writes its launch-agent property list and loads or unloads it with the
// launch-agent tool (AFXLaunchAgentTool). Locations:
//   source       <container bundle>/Contents/Library/LaunchServices/<name>
//   destination  <Application Support>/Quorix/LaunchAgents/<name>
//   property list <Library>/LaunchAgents/<bundle ID>.plist, made from the source bundle's
//                resource "<bundle ID>.plist" with ProgramArguments set to the installed
//                executable and "-xpcServer"
// The launch label is the agent's bundle identifier.
// A copy is a new agent of the same name and container.
// Thread rule: thread-safe (what is remembered on first use is guarded by a mutex); the
// operations touch files and start the tool, so keep them off the main thread of a window.
class AFXAgent : public pf::Object {
    PF_DECLARE_CLASS(AFXAgent)

public:
    static constexpr std::string_view kServerArgument = "-xpcServer";
    // Installed agents older than this are updated.
    static constexpr std::string_view kFrameworkVersion = "1.9.8";

    // `containerBundleURL` none: the running program's own bundle.
    static pf::Ref<AFXAgent> make(std::string name, std::optional<pf::URL> containerBundleURL = std::nullopt);
    pf::Ref<AFXAgent> copy() const;

    const std::string& name() const { return name_; }
    const std::optional<std::string>& oldName() const { return oldName_; }
    void setOldName(std::optional<std::string> oldName) { oldName_ = std::move(oldName); }
    const std::optional<pf::URL>& containerBundleURL() const { return containerBundleURL_; }

    pf::Ref<pf::Bundle> containerBundle() const;
    pf::Ref<pf::Bundle> sourceBundle() const;
    pf::URL bundleSourceURL() const;
    std::optional<std::string> bundleID() const;
    std::optional<pf::URL> plistSourceURL() const;
    pf::URL bundleDestinationURL() const;
    pf::URL plistDestinationURL() const;
    pf::Ref<pf::Bundle> bundleAtDestination() const;
    std::optional<pf::URL> agentExecutableURL() const;
    std::optional<std::string> agentExecutablePath() const;

    // Copy, verify the copy's signature (the maker's team and the agent's own identifier),
    // repair the configuration, lift the quarantine; stops at the first step that fails, and
    // a copy that fails the check is removed again. Failures of the first three come back as
    // the agent-installation error (operation "copy", "verify" or "repairConfig").
    bool installWithError(pf::Ref<pf::Error>* error = nullptr);
    bool copyWithError(pf::Ref<pf::Error>* error = nullptr);
    bool verifyCopyWithError(pf::Ref<pf::Error>* error = nullptr);
    bool repairConfigWithError(pf::Ref<pf::Error>* error = nullptr);
    bool removeFromQuarantine(pf::Ref<pf::Error>* error = nullptr);

    // Whether this agent (its label) is loaded.
    bool isLoaded() const;
    // True when the installed agent has no readable Info.plist, is not loaded, or is older
    // than kFrameworkVersion.
    bool wantsUpdate() const;

    static void loadAgents(const std::vector<pf::Ref<AFXAgent>>& agents);
    static void unloadAgents(const std::vector<pf::Ref<AFXAgent>>& agents);
    // Runs the launch-agent tool with `arguments` followed by every agent's property list
    // path; a failure is logged ("Did fail to perform task …"), not reported.
    static void launchctlPerformOperationWithArguments(const std::vector<std::string>& arguments,
                                                       const std::vector<pf::Ref<AFXAgent>>& agents);

private:
    AFXAgent() = default;

    std::string name_;
    std::optional<std::string> oldName_;
    std::optional<pf::URL> containerBundleURL_;
    mutable std::mutex mutex_;
    mutable bool sourceBundleOpened_ = false;
    mutable pf::Ref<pf::Bundle> sourceBundle_;
    mutable std::optional<pf::URL> agentExecutableURL_;
};

// Where an agent named `name` is installed: <Application Support>/Quorix/LaunchAgents/<name>.
pf::URL AFXAgentGetDestinationURL(std::string_view name);
