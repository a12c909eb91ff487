/*
 * Keeps one AFXEnvironmentApps object per environment ID in a process-wide registry and serves
 * that environment's catalogue apps. The environment and its catalogue client are fetched once and
 * cached. Vendor apps install into the shared apps folder under a name derived from the app's
 * name, and resources are prepared into the environment's Resources folder. Running installations
 * are kept by app ID together with the identifier of the request that started them, so a second
 * request gets a planned instance and only the starting request can stop the installation.
 * Asynchronous steps hold the object weakly, and workflow changes are announced as notifications.
 */
#include "DesktopClient/Services/AFXEnvironmentApps.h"

#include <algorithm>
#include <utility>

#include "AppsManagement/AFXAppsManagementNotifications.h"
#include "DesktopClient/Services/AFXAppResourcesPreparation.h"
#include "SpecificTools/Catalogue/AFXCodedAppVersion.h"
#include "SpecificTools/Catalogue/AFXCodedVendorInstallResource.h"
#include "SpecificTools/Catalogue/AFXResource.h"
#include "SpecificTools/Catalogue/AFXVendorAppInstance.h"
#include "SpecificTools/Environment/AFXEndpointsManifestFetching.h"
#include "SpecificTools/Environment/AFXEnvironmentDirectories.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<AFXEnvironmentApps>> environments;
};

Registry& registry() {
    static Registry* const shared = new Registry();  // used until the process ends
    return *shared;
}

// A bundle name made of the app's name: no folder separators, no hidden or empty names.
std::string bundleNameOf(const AFXCodedApp& app) {
    std::string name = app.name_.value_or("");
    // Slashes and NUL bytes become hyphens, so the name can't reach another folder; an app named
    // "a/b" becomes "a-b.app".
    for (char& c : name)
        if (c == '/' || c == '\0') c = '-';
    // An empty name, or one that starts with a dot after replacement, falls back to the ID. For
    // example, app 42 named "../x" becomes "App 42.app".
    if (name.empty() || name[0] == '.') name = "App " + std::to_string(app.identifier_);
    return name + ".app";
}

}  // namespace

std::shared_ptr<AFXEnvironmentApps> AFXEnvironmentApps::forEnvironmentID(const pf::Ref<AFXEnvironmentID>& environmentID) {
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    // IDs are compared by value, so equal IDs made separately share one object and its caches. The
    // first request for an ID creates the entry, which stays until forgetAll.
    for (const auto& environment : shared.environments)
        if (environment->environmentID_->isEqual(*environmentID)) return environment;
    std::shared_ptr<AFXEnvironmentApps> made(new AFXEnvironmentApps(environmentID));
    shared.environments.push_back(made);
    return made;
}

void AFXEnvironmentApps::forgetAll() {
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    // Clearing only drops the registry's references. Callers still holding an object keep using
    // it, and pending work finds the object gone only once all strong references are released.
    shared.environments.clear();
}

AFXEnvironmentApps::AFXEnvironmentApps(pf::Ref<AFXEnvironmentID> environmentID) : environmentID_(std::move(environmentID)) {}

pf::URL AFXEnvironmentApps::vendorAppURL(const AFXCodedApp& app) {
    // Every environment installs into the same shared apps folder, so the path depends only on the
    // app's name and ID.
    return pf::URL::fileURLWithPath(AFXSharedAppsDirectoryURL().path() + "/" + bundleNameOf(app), true);
}

std::string AFXEnvironmentApps::downloadFolder() const {
    return AFXEnvironmentSubdirectoryURL(*environmentID_, "Downloads").path();
}

void AFXEnvironmentApps::fetchEnvironment(EnvironmentCallback callback) {
    pf::Ref<AFXEnvironment> known;
    {
        std::lock_guard lock(mutex_);
        known = environment_;
    }
    // A cached environment answers at once. Otherwise a fetch starts; concurrent first calls each
    // fetch, and the first result to arrive is kept.
    if (known) return callback(known);
    std::weak_ptr<AFXEnvironmentApps> weakSelf = weak_from_this();
    AFXFetchEnvironmentWithID(environmentID_, [weakSelf, callback = std::move(callback)](const auto& result) {
        auto self = weakSelf.lock();
        if (self && result.hasValue()) {
            std::lock_guard lock(self->mutex_);
            // Only a success is cached, and only when nothing was stored meanwhile. Failures are
            // passed on uncached, so a later call retries.
            if (!self->environment_) self->environment_ = result.value();
        }
        callback(result);
    });
}

void AFXEnvironmentApps::fetchCatalogue(
    std::function<void(const KTValueOrError<std::shared_ptr<AFXStoreCatalogueClient>>&)> callback) {
    std::weak_ptr<AFXEnvironmentApps> weakSelf = weak_from_this();
    fetchEnvironment([weakSelf, callback = std::move(callback)](const KTValueOrError<pf::Ref<AFXEnvironment>>& environment) {
        auto self = weakSelf.lock();
        // If the object was dropped before the environment arrived, the caller gets a
        // cancellation.
        if (!self) return callback(afx_cancel());
        if (!environment.hasValue()) return callback(environment.error());
        std::shared_ptr<AFXStoreCatalogueClient> catalogue;
        pf::Ref<pf::Error> error;
        {
            std::lock_guard lock(self->mutex_);
            // The catalogue client is made once per object. If making it fails, nothing is cached
            // and the error is returned, so the next call tries again.
            if (!self->catalogue_) self->catalogue_ = AFXStoreCatalogueClient::make(environment.value(), &error);
            catalogue = self->catalogue_;
        }
        if (!catalogue) return callback(error);
        callback(catalogue);
    });
}

void AFXEnvironmentApps::fetchAppWithID(std::int64_t appID, AFXResultCallback<pf::Ref<AFXCodedApp>> callback) {
    // The app always comes from the catalogue, so callers get the catalogue's copy.
    fetchCatalogueApp(appID, std::move(callback));
}

void AFXEnvironmentApps::fetchCatalogueApp(std::int64_t appID, AFXResultCallback<pf::Ref<AFXCodedApp>> callback) {
    fetchCatalogue([appID, callback = std::move(callback)](const auto& catalogue) {
        if (!catalogue.hasValue()) return callback(catalogue.error());
        catalogue.value()->fetchAppWithID(appID, callback);
    });
}

bool AFXEnvironmentApps::isEnvironmentDownloadURL(const pf::URL& url, const AFXEnvironment& environment) {
    if (url.scheme() != "https" || url.host().empty()) return false;
    const auto origin = [](const pf::URL& of) {
        return std::string(of.host()) + ":" + std::to_string(of.port().value_or(of.scheme() == "https" ? 443 : 80));
    };
    const auto& manifest = environment.endpointsManifest();
    // Without an endpoints manifest, no URL is accepted.
    if (!manifest) return false;
    // The allowed origins are the manifest's origin plus whichever of the store, customer,
    // usage-reporting and recommendations endpoints exist. Each of them must itself be https to
    // match.
    std::vector<pf::URL> hosts{manifest->originURL()};
    for (const auto& endpoint : {manifest->endpointForStoreAPI(), manifest->endpointForCustomerAPI(),
                                 manifest->endpointForUsageReportingAPI(), manifest->endpointForRecommendationsAPI()})
        if (endpoint) hosts.push_back(endpoint->URL());
    const std::string wanted = origin(url);
    return std::any_of(hosts.begin(), hosts.end(),
                       [&](const pf::URL& host) { return host.scheme() == "https" && origin(host) == wanted; });
}

pf::Ref<AFXAppWorkflow> AFXEnvironmentApps::workflowForApp(const AFXCodedApp& requested) {
    // Where the app lives follows from its name as the catalogue keeps it, not as asked.
    std::shared_ptr<AFXStoreCatalogueClient> catalogue;
    {
        std::lock_guard lock(mutex_);
        catalogue = catalogue_;
    }
    // The catalogue is only read from the cache here, never fetched. With no catalogue yet, or no
    // kept app of that ID, the requested app's own name decides the path.
    const pf::Ref<AFXCodedApp> kept = catalogue ? catalogue->keptAppWithID(requested.identifier_) : nullptr;
    const AFXCodedApp& app = kept ? *kept : requested;
    {
        std::lock_guard lock(mutex_);
        const auto running = installations_.find(app.identifier_);
        // An unfinished installation reports its live workflow. A finished one is ignored, and the
        // workflow is rebuilt from what is on disk.
        if (running != installations_.end() && !running->second.installation->isFinished())
            return running->second.installation->workflow();
    }
    const pf::URL url = vendorAppURL(app);
    auto workflow = AFXAppWorkflow::makeWithAppIDInstallURL(app.identifier_, url);
    // If an instance can be made at the path, the app is there, so the workflow is marked
    // installed and complete.
    if (AFXVendorAppInstance::makeWithAppIDURL(app.identifier_, url)) {
        workflow->setState(AFXAppWorkflowState::Installed);
        workflow->setFractionCompleted(1);
    }
    return workflow;
}

void AFXEnvironmentApps::installVendorApp(const pf::Ref<AFXCodedApp>& requested, const std::string& installationIdentifier,
                                          AFXResultCallback<pf::Ref<AFXAppInstance>> callback) {
    std::weak_ptr<AFXEnvironmentApps> weakSelf = weak_from_this();
    // The app is read again from the catalogue by ID, so the installation uses the catalogue's
    // copy rather than the one passed in.
    fetchCatalogueApp(requested->identifier_, [weakSelf, installationIdentifier, callback = std::move(callback)](
                                                  const KTValueOrError<pf::Ref<AFXCodedApp>>& app) {
        auto self = weakSelf.lock();
        if (!self) return callback(afx_cancel());
        if (!app.hasValue()) return callback(app.error());
        self->installCatalogueApp(app.value(), installationIdentifier, callback);
    });
}

void AFXEnvironmentApps::installCatalogueApp(const pf::Ref<AFXCodedApp>& app, const std::string& installationIdentifier,
                                             AFXResultCallback<pf::Ref<AFXAppInstance>> callback) {
    const pf::URL url = vendorAppURL(*app);
    std::shared_ptr<AFXVendorAppInstallation> running;
    {
        std::lock_guard lock(mutex_);
        const auto found = installations_.find(app->identifier_);
        if (found != installations_.end() && !found->second.installation->isFinished()) running = found->second.installation;
    }
    // A request made while an installation runs gets a planned instance with an empty version and
    // starts nothing.
    if (running) return callback(pf::Ref<AFXAppInstance>(AFXVendorAppInstance::makeWithAppIDPlannedURL(app->identifier_, url, {})));
    // An app already at its path is answered as installed. Its workflow is announced so watchers
    // see the installed state.
    if (auto installed = AFXVendorAppInstance::makeWithAppIDURL(app->identifier_, url)) {
        postWorkflow(workflowForApp(*app));
        return callback(pf::Ref<AFXAppInstance>(installed));
    }
    startInstallation(app, installationIdentifier, std::move(callback));
}

void AFXEnvironmentApps::startInstallation(const pf::Ref<AFXCodedApp>& app, const std::string& installationIdentifier,
                                           AFXResultCallback<pf::Ref<AFXAppInstance>> callback) {
    pf::Ref<pf::Error> error;
    const auto version = std::dynamic_pointer_cast<AFXCodedAppVersion>(app->pickAppVersion(&error));
    // When pickAppVersion gives no version and no error, the missing app version error is returned
    // instead.
    if (!version) return callback(error ? error : afx_makeErrorOfMissingObjectOfKind("app version"));
    const auto resource =
        std::dynamic_pointer_cast<AFXCodedVendorInstallResource>(AFXVendorInstallResourceForVersion(*version, app->resources_));
    if (!resource) return callback(afx_makeErrorOfMissingObjectOfKind("vendor app installer"));
    pf::Ref<AFXEnvironment> environment;
    {
        std::lock_guard lock(mutex_);
        environment = environment_;
    }
    // The archive must come over https from one of the environment's own hosts. An environment
    // that is not yet cached also blocks the install; both cases answer with no vendor install
    // resource.
    if (!environment || !isEnvironmentDownloadURL(resource->downloadURL(), *environment)) {
        KT_LOG_ERROR("App %lld: the catalogue's archive %@ is not https from the environment's hosts",
                     static_cast<long long>(app->identifier_), resource->downloadURL());
        return callback(afx_noVendorInstallResource());
    }
    // A bundle identifier is required because the installation's requirement is built from it.
    if (!app->bundleIdentifier_ || app->bundleIdentifier_->empty())
        return callback(afx_makeErrorOfMissingObjectOfKind("bundle identifier of app " + std::to_string(app->identifier_)));

    AFXVendorAppInstallation::Plan plan;
    plan.appID = app->identifier_;
    plan.archiveURL = resource->downloadURL();
    plan.destinationURL = vendorAppURL(*app);
    plan.downloadFolder = downloadFolder();
    plan.requirement = AFXRequirementForMakerApp(*app->bundleIdentifier_);
    // The archive cap is the version's announced size when that is positive; zero or a negative
    // size falls back to kUnannouncedArchiveLimit.
    plan.maximumArchiveSize = version->size_ > 0 ? version->size_ : kUnannouncedArchiveLimit;
    std::weak_ptr<AFXEnvironmentApps> weakSelf = weak_from_this();
    const std::int64_t appID = app->identifier_;
    // Progress workflows are announced only while this object lives. The completion only logs,
    // because the request has already been answered with the planned instance below.
    auto installation = AFXVendorAppInstallation::start(
        plan,
        [weakSelf](const pf::Ref<AFXAppWorkflow>& workflow) {
            if (auto self = weakSelf.lock()) self->postWorkflow(workflow);
        },
        [appID](const KTValueOrError<pf::URL>& outcome) {
            if (outcome.hasValue()) KT_LOG_INFO("App %lld is installed at %@", static_cast<long long>(appID), outcome.value());
            else KT_LOG_ERROR("App %lld was not installed: %@", static_cast<long long>(appID), outcome.error());
        });
    {
        std::lock_guard lock(mutex_);
        // The new installation replaces any finished entry for the app ID. It records the starting
        // request's identifier so stopInstallVendorApp can match it.
        installations_[appID] = Installation{installation, installationIdentifier};
    }
    callback(pf::Ref<AFXAppInstance>(AFXVendorAppInstance::makeWithAppIDPlannedURL(appID, plan.destinationURL, version->identifier_)));
}

void AFXEnvironmentApps::stopInstallVendorApp(const AFXCodedApp& app, const std::string& installationIdentifier,
                                              AFXErrorCallback callback) {
    std::shared_ptr<AFXVendorAppInstallation> installation;
    {
        std::lock_guard lock(mutex_);
        const auto found = installations_.find(app.identifier_);
        // Only the request that started the installation can stop it. An empty or different
        // identifier matches nothing, and the call still reports success.
        if (found != installations_.end() && !installationIdentifier.empty() &&
            found->second.requestIdentifier == installationIdentifier) {
            installation = found->second.installation;
            // The entry is erased before stopping, so a new install request for the app no longer
            // finds a running installation.
            installations_.erase(found);
        }
    }
    if (!installation) {
        KT_LOG_INFO("App %lld: no installation that this request started is there to stop",
                    static_cast<long long>(app.identifier_));
        return callback(nullptr);
    }
    std::weak_ptr<AFXEnvironmentApps> weakSelf = weak_from_this();
    installation->stop([weakSelf, installation, callback = std::move(callback)] {
        // Once stopped, a fresh workflow for the app's destination is announced if this object
        // still exists. The callback reports success either way.
        auto workflow = AFXAppWorkflow::makeWithAppIDInstallURL(installation->plan().appID, installation->plan().destinationURL);
        if (auto self = weakSelf.lock()) self->postWorkflow(workflow);
        callback(nullptr);
    });
}

void AFXEnvironmentApps::prepareResourcesForApp(const pf::Ref<AFXCodedApp>& requested, std::function<void(double)> reportHandler,
                                                AFXResultCallback<pf::Set> callback) {
    // The folder path is computed here from this object's ID, so the completion doesn't need the
    // object.
    const std::string folder = AFXEnvironmentSubdirectoryURL(*environmentID_, "Resources").path();
    fetchCatalogueApp(requested->identifier_, [folder, reportHandler = std::move(reportHandler),
                                               callback = std::move(callback)](const KTValueOrError<pf::Ref<AFXCodedApp>>& app) {
        if (!app.hasValue()) return callback(app.error());
        // The catalogue's copy of the app, not the requested one, decides which resources are
        // fetched.
        AFXAppResourcesPreparation::prepare(app.value(), folder, reportHandler, callback);
    });
}

void AFXEnvironmentApps::fetchAppInstancesWithAppID(std::int64_t appID, AFXResultCallback<pf::Set> callback) {
    fetchCatalogue([appID, callback = std::move(callback)](const auto& catalogue) {
        pf::Set instances;
        // Only apps the catalogue already keeps are checked, and a catalogue failure gives an
        // empty set rather than an error.
        const pf::Ref<AFXCodedApp> app = catalogue.hasValue() ? catalogue.value()->keptAppWithID(appID) : nullptr;
        if (app) {
            // An instance is listed only when one can be made from the app's path.
            if (auto vendor = AFXVendorAppInstance::makeWithAppIDURL(appID, vendorAppURL(*app)))
                instances.insert(pf::Value(pf::Ref<pf::Object>(vendor)));
        }
        callback(instances);
    });
}

void AFXEnvironmentApps::postWorkflow(const pf::Ref<AFXAppWorkflow>& workflow) {
    pf::Ref<pf::Error> error;
    // A failed announcement is logged and otherwise ignored.
    if (!AFXPostAppWorkflowChangedNotification(workflow, &error))
        KT_LOG_ERROR("Did fail to announce the workflow of app %lld: %@", static_cast<long long>(workflow->appID()), error);
}
