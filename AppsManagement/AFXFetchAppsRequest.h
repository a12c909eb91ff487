#pragma once

#include <cstdint>
#include <optional>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXFetchAppsResponse.h"

// Asks for the apps of a collection (all apps without one): performed as
// fetchAppsForCollectionWithID(collectionID, callback) on the AFXAppsManagementService and answered
// with AFXFetchAppsResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchAppsRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchAppsRequest)

public:
    static const pf::Class& responseClass() { return AFXFetchAppsResponse::staticClass(); }
    const std::optional<std::int64_t>& collectionID() const { return collectionID_; }
    void setCollectionID(std::optional<std::int64_t> collectionID) {
        collectionID_ = std::move(collectionID);
    }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    std::optional<std::int64_t> collectionID_;
};
