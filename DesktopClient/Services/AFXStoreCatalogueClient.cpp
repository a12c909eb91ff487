/*
 * Fetches one app from the environment's store API, picks the entry with the asked ID out of the
 * catalogue JSON, and on the context's queue replaces what the database kept of that app before
 * answering. When the request, the parsing or the lookup fails, the kept app answers instead, and
 * the store's error reaches the callback only when nothing is kept. Requests hold the client
 * weakly, so it must live in the shared_ptr that make returns; once it is gone, callbacks get
 * afx_cancel.
 */
#include "DesktopClient/Services/AFXStoreCatalogueClient.h"

#include <string>

#include "Platform/Net/URLRequest.h"
#include "Platform/Net/URLSession.h"
#include "Platform/Store/PersistentStore.h"
#include "SpecificTools/Catalogue/AFXCatalogueJSON.h"
#include "SpecificTools/Catalogue/AFXCatalogueStoreModel.h"
#include "SpecificTools/Environment/AFXEndpointsManifest.h"
#include "SpecificTools/Environment/AFXEnvironmentDirectories.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "SpecificTools/Errors/AFXNetworkErrorTranslation.h"
#include "SpecificTools/Model/AFXManagedModelObject.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

namespace {

constexpr double kRequestTimeout = 30;
// One app with its versions and resources is a few kilobytes; a catalogue answer near this is no such answer.
constexpr std::int64_t kMaximumAnswerSize = 4 << 20;

// Entities that hold an app's parts by its "appID".
constexpr const char* kPartsOfApps[] = {"AppVersion",           "ScreenshotResource",   "TeaserInstallResource",
                                        "TeaserUpdateResource", "VendorInstallResource", "VendorUpdateResource",
                                        "AppIconResource"};

}  // namespace

std::shared_ptr<AFXStoreCatalogueClient> AFXStoreCatalogueClient::make(pf::Ref<AFXEnvironment> environment,
                                                                       pf::Ref<pf::Error>* error) {
    // The database file is "<environment's Databases folder>/Catalogue.sqlite".
    const pf::URL folder = AFXEnvironmentSubdirectoryURL(*environment->identifier(), "Databases");
    auto store = AFXOpenCatalogueStoreAtPath(folder.path() + "/" + std::string(kDatabaseName), error);
    if (!store) return nullptr;
    auto context = pf::ManagedObjectContext::make(std::move(store), KTBuildInternalDispatchQueue("catalogue-client"));
    // The constructor is private, so make uses new rather than std::make_shared.
    return std::shared_ptr<AFXStoreCatalogueClient>(new AFXStoreCatalogueClient(std::move(environment), std::move(context)));
}

AFXStoreCatalogueClient::AFXStoreCatalogueClient(pf::Ref<AFXEnvironment> environment, pf::Ref<pf::ManagedObjectContext> context)
    : environment_(std::move(environment)), context_(std::move(context)) {}

void AFXStoreCatalogueClient::fetchAppWithID(std::int64_t appID, AFXResultCallback<pf::Ref<AFXCodedApp>> callback) {
    const auto& manifest = environment_->endpointsManifest();
    // With no manifest or no store endpoint, the callback gets an error at once on the caller's
    // thread, and no kept copy is looked up.
    const pf::Ref<AFXEndpoint> endpoint = manifest ? manifest->endpointForStoreAPI() : nullptr;
    if (!endpoint) {
        callback(afx_makeErrorOfMissingObjectOfKind("store API endpoint"));
        return;
    }
    // For example, app 42 is asked at "v3/apps/42".
    const std::string subpath = std::string(kAppSubpathPrefix) + std::to_string(appID);
    pf::URLRequest request(endpoint->URLForSubpath(subpath), pf::URLRequest::CachePolicy::ReloadIgnoringLocalCacheData,
                           kRequestTimeout);
    // The task does not keep the client alive; an answer that comes after the client is released
    // ends in afx_cancel.
    std::weak_ptr<AFXStoreCatalogueClient> weakSelf = weak_from_this();
    auto task = pf::URLSession::shared()->dataTaskWithRequest(
        request, [weakSelf, appID, subpath, callback = std::move(callback)](
                     const pf::Data& body, const pf::Ref<pf::HTTPURLResponse>& response, const pf::Ref<pf::Error>& networkError) {
            auto self = weakSelf.lock();
            if (!self) {
                callback(afx_cancel());
                return;
            }
            self->didReceive(appID, body, afx_interpretNetworkResponse(response, subpath, networkError), callback);
        });
    task->setMaximumBodySize(kMaximumAnswerSize);
    task->resume();
}

void AFXStoreCatalogueClient::didReceive(std::int64_t appID, const pf::Data& body, const pf::Ref<pf::Error>& failure,
                                         const AFXResultCallback<pf::Ref<AFXCodedApp>>& callback) {
    pf::Ref<pf::Error> error = failure;
    pf::Ref<AFXCodedApp> app;
    // The body is parsed only when the transport and status checks passed.
    if (!error) {
        auto catalogue = AFXCatalogueFromJSONText(body.stringView(), &error);
        if (catalogue) {
            // When the catalogue lists the ID more than once, the last entry wins.
            for (const auto& candidate : catalogue->apps)
                if (candidate->identifier_ == appID) app = candidate;
            // A catalogue without the app is an error, but a kept copy can still answer in its
            // place below.
            if (!app) error = afx_makeErrorOfMissingObjectOfKind("app " + std::to_string(appID));
        }
    }
    std::weak_ptr<AFXStoreCatalogueClient> weakSelf = weak_from_this();
    // All database work and the callback run on the context's queue.
    context_->perform([weakSelf, appID, app, error, callback] {
        auto self = weakSelf.lock();
        if (!self) return callback(afx_cancel());
        if (app) {
            // The app is kept before the answer, so a later keptAppWithID finds it; when the save
            // fails, the app is still answered.
            self->keep(app);
            return callback(app);
        }
        // The store could not be asked (or answered nonsense): what was kept still describes the app.
        if (auto kept = self->keptAppWithID(appID)) {
            KT_LOG_WARN("Answering app %lld as kept: the store failed with %@", static_cast<long long>(appID), error);
            return callback(kept);
        }
        callback(error);
    });
}

pf::Ref<AFXCodedApp> AFXStoreCatalogueClient::keptAppWithID(std::int64_t appID) {
    pf::Ref<AFXCodedApp> app;
    // Blocks the caller until the fetch has run on the context's queue; the cast gives null when
    // the built instance is not an AFXCodedApp.
    context_->performAndWait([&] {
        if (auto managed = keptManagedApp(appID)) app = std::dynamic_pointer_cast<AFXCodedApp>(makeCodedInstance(*managed));
    });
    return app;
}

pf::Ref<pf::ManagedObject> AFXStoreCatalogueClient::keptManagedApp(std::int64_t appID) {
    pf::FetchRequest request{"App", pf::Predicate::key("identifier") == pf::Value(appID)};
    request.fetchLimit = 1;
    auto found = context_->executeFetchRequest(request);
    // A failed fetch and an empty result both give null.
    return found && !found->empty() ? found->front() : nullptr;
}

void AFXStoreCatalogueClient::keep(const pf::Ref<AFXCodedApp>& app) {
    if (auto old = keptManagedApp(app->identifier_)) context_->deleteObject(old);
    for (const char* entity : kPartsOfApps) {
        pf::FetchRequest request{entity, pf::Predicate::key("appID") == pf::Value(app->identifier_)};
        auto parts = context_->executeFetchRequest(request);
        // A failed fetch counts as no parts to delete.
        for (const auto& part : parts.value_or(std::vector<pf::Ref<pf::ManagedObject>>{})) context_->deleteObject(part);
    }
    makeManagedInstance(*app, *context_);
    pf::Ref<pf::Error> error;
    if (!context_->save(&error)) {
        KT_LOG_ERROR("Did fail to keep app %lld: %@", static_cast<long long>(app->identifier_), error);
        // reset discards the unsaved deletions and insertions, so a later save does not carry
        // them.
        context_->reset();
    }
}
