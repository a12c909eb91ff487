#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DesktopClient/Services/AFXStoreCatalogueClient.h"
#include "DesktopClient/Services/AFXVendorAppInstallation.h"
#include "Platform/Foundation/Set.h"
#include "SpecificTools/Catalogue/AFXAppInstance.h"
#include "SpecificTools/Catalogue/AFXAppWorkflow.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"
#include "SpecificTools/Environment/AFXEnvironmentID.h"
#include "SpecificTools/Services/AFXManagementOperations.h"

// The apps of one environment as the agent keeps them, whichever service object asks: the
// environment (read once from its endpoints manifest), its store catalogue, and the vendor
// installations under way, one per app. A vendor app lives at
// "<apps folder>/<app's name>.app" (the apps folder of AFXEnvironmentDirectories); its
// workflow is that of the running installation, else installed (2) when the bundle is there,
// else not running (0). Every change of a running installation's workflow is posted as
// "com.quorix.app-workflow-changed".
//
// Thread rule: thread-safe; callbacks run on the queues of the work they wait for.
class AFXEnvironmentApps : public std::enable_shared_from_this<AFXEnvironmentApps> {
public:
    using EnvironmentCallback = std::function<void(const KTValueOrError<pf::Ref<AFXEnvironment>>&)>;

    // The one object of the environment in this process.
    static std::shared_ptr<AFXEnvironmentApps> forEnvironmentID(const pf::Ref<AFXEnvironmentID>& environmentID);
    // Drops every environment's object (tests).
    static void forgetAll();

    const pf::Ref<AFXEnvironmentID>& environmentID() const { return environmentID_; }
    void fetchEnvironment(EnvironmentCallback callback);

    void fetchAppWithID(std::int64_t appID, AFXResultCallback<pf::Ref<AFXCodedApp>> callback);
    pf::Ref<AFXAppWorkflow> workflowForApp(const AFXCodedApp& app);
    // Starts the app's installation for the request named `installationIdentifier` (or joins
    // the one under way) and answers with the copy being put in place; an app already
    // installed is answered with its copy at once. Only the app's ID is taken from `app`:
    // what is installed (name, version, archive, size, signing identifier) is what the
    // environment's store catalogue says of that ID, and an ID the store does not list is
    // refused. The archive must be https from one of the environment's hosts.
    void installVendorApp(const pf::Ref<AFXCodedApp>& app, const std::string& installationIdentifier,
                          AFXResultCallback<pf::Ref<AFXAppInstance>> callback);
    // Stops the installation that the install request named `installationIdentifier` started
    // and removes what it put in place, also once it finished. An installation another
    // request started, one this request only joined, and a copy that was found installed are
    // left alone; so is everything when the identifier is empty. Succeeds when nothing runs.
    void stopInstallVendorApp(const AFXCodedApp& app, const std::string& installationIdentifier, AFXErrorCallback callback);
    // The app's resources as the store's catalogue lists them (only the app's ID is taken from
    // `app`).
    void prepareResourcesForApp(const pf::Ref<AFXCodedApp>& app, std::function<void(double)> reportHandler,
                                AFXResultCallback<pf::Set> callback);
    // The app's vendor copy when it is installed (the app as kept in the catalogue names it).
    void fetchAppInstancesWithAppID(std::int64_t appID, AFXResultCallback<pf::Set> callback);

    static pf::URL vendorAppURL(const AFXCodedApp& app);
    // Whether the archive at `url` may be downloaded: https, from the host and port of the
    // environment's manifest or of one of its endpoints.
    static bool isEnvironmentDownloadURL(const pf::URL& url, const AFXEnvironment& environment);
    // The largest archive accepted when the catalogue announces no size.
    static constexpr std::int64_t kUnannouncedArchiveLimit = std::int64_t(4) << 30;

private:
    explicit AFXEnvironmentApps(pf::Ref<AFXEnvironmentID> environmentID);
    void fetchCatalogue(std::function<void(const KTValueOrError<std::shared_ptr<AFXStoreCatalogueClient>>&)> callback);
    // The app of the ID as the store's catalogue lists it (the kept copy when the store
    // can't be reached).
    void fetchCatalogueApp(std::int64_t appID, AFXResultCallback<pf::Ref<AFXCodedApp>> callback);
    void installCatalogueApp(const pf::Ref<AFXCodedApp>& app, const std::string& installationIdentifier,
                             AFXResultCallback<pf::Ref<AFXAppInstance>> callback);
    void startInstallation(const pf::Ref<AFXCodedApp>& app, const std::string& installationIdentifier,
                           AFXResultCallback<pf::Ref<AFXAppInstance>> callback);
    void postWorkflow(const pf::Ref<AFXAppWorkflow>& workflow);
    std::string downloadFolder() const;

    const pf::Ref<AFXEnvironmentID> environmentID_;
    std::mutex mutex_;  // guards everything below
    pf::Ref<AFXEnvironment> environment_;
    std::shared_ptr<AFXStoreCatalogueClient> catalogue_;
    // The latest installation of each app, with the identifier of the request that started it.
    struct Installation {
        std::shared_ptr<AFXVendorAppInstallation> installation;
        std::string requestIdentifier;
    };
    std::map<std::int64_t, Installation> installations_;
};
