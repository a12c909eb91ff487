#pragma once

#include <cstdint>
#include <string>

#include "Platform/Foundation/URL.h"
#include "Platform/Registry/Workspace.h"
#include "SpecificTools/Model/AFXBaseMutableModelObject.h"

class AFXRunningApplication;

// Where the desktop client's installation of an application stands.
enum class AFXAppWorkflowState : std::uint64_t {
    Idle = 0,        // no installation under way
    Installing = 1,  // fractionCompleted follows the progress
    Installed = 2,
};

// The desktop client's installation of one application, as a snapshot it reports: the
// state, where the bundle is meanwhile, where it goes and how far it got. fractionCompleted
// (and every other property) is observable. Two workflows are equal when they are of the
// same application.
//
// Thread rule: owned by one queue at a time (its owner's); not synchronised.
class AFXAppWorkflow : public AFXBaseMutableModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXAppWorkflow)

public:
    static pf::Ref<AFXAppWorkflow> makeWithAppIDInstallURL(std::int64_t appID, pf::URL installURL);

    std::int64_t appID() const { return appID_; }
    AFXAppWorkflowState state() const { return static_cast<AFXAppWorkflowState>(state_); }
    void setState(AFXAppWorkflowState state) { changeValueForKey("state", state_, static_cast<std::uint64_t>(state)); }
    const pf::URL& temporaryAppURL() const { return temporaryAppURL_; }
    void setTemporaryAppURL(pf::URL url) { changeValueForKey("temporaryAppURL", temporaryAppURL_, std::move(url)); }
    const pf::URL& appURL() const { return appURL_; }
    double fractionCompleted() const { return fractionCompleted_; }
    void setFractionCompleted(double fraction) { changeValueForKey("fractionCompleted", fractionCompleted_, fraction); }
    // Why the installation ended without the app (not running after a failure); null otherwise.
    const pf::Ref<pf::Error>& error() const { return error_; }
    void setError(pf::Ref<pf::Error> error) { changeValueForKey("error", error_, std::move(error)); }

    // "<appID> - <path of appURL>", the filter of this workflow's notifications.
    std::string objectForNotification() const;
    // The first running application whose bundle is at appURL; null when none is.
    pf::Ref<AFXRunningApplication> runningApplication(pf::Workspace& workspace) const;

    bool isEqual(const pf::Object& other) const override;
    std::size_t hash() const override;
    std::string description() const override;

private:
    AFXAppWorkflow() = default;

    std::int64_t appID_ = 0;
    std::uint64_t state_ = 0;
    pf::URL temporaryAppURL_;
    pf::URL appURL_;
    double fractionCompleted_ = 0;
    pf::Ref<pf::Error> error_;
};
