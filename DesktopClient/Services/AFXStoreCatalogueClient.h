#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Store/ManagedObjectContext.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"
#include "SpecificTools/Environment/AFXEnvironment.h"
#include "SpecificTools/Services/AFXManagementOperations.h"

// The store's catalogue as one environment's apps management service reads it: an app is
// fetched from the environment's store API ("v3/apps/<id>", the catalogue's JSON answer) and
// kept in the environment's catalogue database, replacing what was kept of it before. When
// the store cannot be reached, the app last kept is the answer; without one, the store's error.
//
// Thread rule: thread-safe. The database is used on the serial queue "catalogue-client";
// callbacks run on that queue.
class AFXStoreCatalogueClient : public std::enable_shared_from_this<AFXStoreCatalogueClient> {
public:
    static constexpr std::string_view kAppSubpathPrefix = "v3/apps/";
    static constexpr std::string_view kDatabaseName = "Catalogue.sqlite";

    // Null with the error when the environment's catalogue database cannot be opened.
    static std::shared_ptr<AFXStoreCatalogueClient> make(pf::Ref<AFXEnvironment> environment,
                                                         pf::Ref<pf::Error>* error = nullptr);

    void fetchAppWithID(std::int64_t appID, AFXResultCallback<pf::Ref<AFXCodedApp>> callback);
    // The app as last kept, without asking the store; null when none is.
    pf::Ref<AFXCodedApp> keptAppWithID(std::int64_t appID);

private:
    AFXStoreCatalogueClient(pf::Ref<AFXEnvironment> environment, pf::Ref<pf::ManagedObjectContext> context);
    void didReceive(std::int64_t appID, const pf::Data& body, const pf::Ref<pf::Error>& failure,
                    const AFXResultCallback<pf::Ref<AFXCodedApp>>& callback);
    // On the context's queue.
    pf::Ref<pf::ManagedObject> keptManagedApp(std::int64_t appID);
    void keep(const pf::Ref<AFXCodedApp>& app);

    const pf::Ref<AFXEnvironment> environment_;
    const pf::Ref<pf::ManagedObjectContext> context_;
};
