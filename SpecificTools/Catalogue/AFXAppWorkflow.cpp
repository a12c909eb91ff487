/*
 * Implements the installation workflow. Its properties are registered with the reflected base
 * class, which is how they are coded and observed by key, and objectForNotification is declared to
 * depend on appID and appURL. runningApplication matches the bundle by file identity rather than
 * by path text. Equality and hash use the exact class and appID only, so progress, state and URLs
 * never affect them.
 */
#include "SpecificTools/Catalogue/AFXAppWorkflow.h"

#include <sys/stat.h>

#include "Platform/Foundation/Format.h"
#include "SpecificTools/Catalogue/AFXRunningApplication.h"

// The dependent key means observers of objectForNotification are told whenever appID or appURL
// changes.
KT_DEFINE_REFLECTED_CLASS(AFXAppWorkflow, AFXBaseMutableModelObject,
                          p.property("appID", &AFXAppWorkflow::appID_);
                          p.property("state", &AFXAppWorkflow::state_);
                          p.property("temporaryAppURL", &AFXAppWorkflow::temporaryAppURL_);
                          p.property("appURL", &AFXAppWorkflow::appURL_);
                          p.property("fractionCompleted", &AFXAppWorkflow::fractionCompleted_);
                          p.property("error", &AFXAppWorkflow::error_);
                          p.configureClass([](auto& c) { c.dependentKey("objectForNotification", {"appID", "appURL"}); });)

pf::Ref<AFXAppWorkflow> AFXAppWorkflow::makeWithAppIDInstallURL(std::int64_t appID, pf::URL installURL) {
    auto workflow = pf::make<AFXAppWorkflow>();
    workflow->appID_ = appID;
    workflow->appURL_ = std::move(installURL);
    return workflow;
}

std::string AFXAppWorkflow::objectForNotification() const {
    // Gives for example "217 - /Applications/Vavorav.app", with the path rebuilt as a file URL's
    // path.
    return pf::format("%lld - %@", static_cast<long long>(appID_), pf::URL::fileURLWithPath(appURL_.path()).path());
}

pf::Ref<AFXRunningApplication> AFXAppWorkflow::runningApplication(pf::Workspace& workspace) const {
    // Compares device and inode rather than path text, so another spelling of the same bundle path
    // still matches. A non-file URL, or a bundle that cannot be stat'ed, returns null before any
    // running application is looked at.
    struct stat bundle {};
    if (!appURL_.isFileURL() || ::stat(appURL_.path().c_str(), &bundle) != 0) return nullptr;
    // The first match in the workspace's order is returned; an application whose path cannot be
    // stat'ed is skipped.
    for (const auto& running : workspace.runningApplications()) {
        struct stat candidate {};
        if (::stat(running.application.path.c_str(), &candidate) == 0 && candidate.st_dev == bundle.st_dev &&
            candidate.st_ino == bundle.st_ino) {
            return AFXRunningApplication::makeFromRunningApplication(running);
        }
    }
    return nullptr;
}

bool AFXAppWorkflow::isEqual(const pf::Object& other) const {
    // isMemberOfClass requires the exact class, so a subclass instance is unequal even with the
    // same appID.
    return other.isMemberOfClass(objectClass()) && static_cast<const AFXAppWorkflow&>(other).appID_ == appID_;
}

// Hashes appID alone, matching isEqual.
std::size_t AFXAppWorkflow::hash() const { return pf::Value(appID_).hash(); }

std::string AFXAppWorkflow::description() const {
    return pf::format("%@ appID = %lld at %@", pf::Object::description(), static_cast<long long>(appID_), appURL_.path());
}
