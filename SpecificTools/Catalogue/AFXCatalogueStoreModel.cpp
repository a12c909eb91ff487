/*
 * Describes the catalogue's entities for the object-graph store and opens the catalogue database
 * with them. The model is built once and shared, and each resource entity gets its common
 * attributes from one helper. Opening a file written with an incompatible model, or a damaged one,
 * deletes it along with its SQLite side files and tries once more on a fresh file. Any other
 * failure is passed back to the caller untouched.
 */
#include "SpecificTools/Catalogue/AFXCatalogueStoreModel.h"

#include <filesystem>

#include "Platform/Store/StoreError.h"
#include "SpecificTools/Catalogue/AFXManagedApp.h"
#include "SpecificTools/Catalogue/AFXManagedAppCollection.h"
#include "SpecificTools/Catalogue/AFXManagedAppIconResource.h"
#include "SpecificTools/Catalogue/AFXManagedAppVersion.h"
#include "SpecificTools/Catalogue/AFXManagedInternalUpdateResource.h"
#include "SpecificTools/Catalogue/AFXManagedScreenshotResource.h"
#include "SpecificTools/Catalogue/AFXManagedTeaserInstallResource.h"
#include "SpecificTools/Catalogue/AFXManagedTeaserUpdateResource.h"
#include "SpecificTools/Catalogue/AFXManagedVendorInstallResource.h"
#include "SpecificTools/Catalogue/AFXManagedVendorUpdateResource.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

namespace {

using pf::AttributeType;
using pf::EntityDescription;

// 2: an app holds its versions and resources exclusively.
constexpr std::int64_t kCatalogueModelVersion = 2;

// Every resource entity gets identifier, downloadURL, statusStorageURL and its object class. The
// app-ID attribute is added unless ofApp is false, which only "InternalUpdateResource" passes, so
// that entity has no appID.
EntityDescription resource(std::string name, const pf::Class& cls, bool ofApp = true) {
    EntityDescription entity(std::move(name));
    entity.attribute("identifier", AttributeType::String)
        .attribute("downloadURL", AttributeType::URL)
        .attribute("statusStorageURL", AttributeType::URL)
        .objectClass(cls);
    if (ofApp) entity.attribute("appID", AttributeType::Integer, 0);
    return entity;
}

}  // namespace

std::shared_ptr<const pf::ManagedObjectModel> AFXCatalogueStoreModel() {
    // A function-local static is built once, on the first call, with thread-safe initialisation.
    // Every caller, and so every store opened with it, gets the same immutable model instance.
    static const auto model = pf::ManagedObjectModel::make(
        kCatalogueModelVersion,
        {EntityDescription("App")
             .attribute("identifier", AttributeType::Integer, 0)
             .attribute("bundleIdentifier", AttributeType::String)
             .attribute("name", AttributeType::String)
             .attribute("oldNamesData", AttributeType::Data)
             .attribute("tagLine", AttributeType::String)
             .attribute("marketingDescription", AttributeType::String)
             .attribute("ctaDescription", AttributeType::String)
             .attribute("vendorName", AttributeType::String)
             .attribute("marketingURL", AttributeType::URL)
             .attribute("lastLaunchedAppVersionID", AttributeType::String)
             .attribute("isInstanceHidden", AttributeType::Boolean, false)
             .attribute("isBrandNew", AttributeType::Boolean, false)
             .attribute("didPresentAsBrandNew", AttributeType::Boolean, false)
             .attribute("collectionIDsData", AttributeType::Data)
             // An app's versions and resources are its own; a collection shares apps with others.
             .toManyExclusive("versions", "AppVersion")
             .toManyExclusive("screenshotResources", "ScreenshotResource")
             .toManyExclusive("teaserInstallResources", "TeaserInstallResource")
             .toManyExclusive("teaserUpdateResources", "TeaserUpdateResource")
             .toManyExclusive("vendorInstallResources", "VendorInstallResource")
             .toManyExclusive("vendorUpdateResources", "VendorUpdateResource")
             .toManyExclusive("appIconResources", "AppIconResource")
             .objectClass(AFXManagedApp::staticClass()),
         EntityDescription("AppVersion")
             .attribute("appID", AttributeType::Integer, 0)
             .attribute("identifier", AttributeType::String)
             .attribute("uiVersion", AttributeType::String)
             .attribute("releaseDate", AttributeType::Date)
             .attribute("releaseNotes", AttributeType::String)
             .attribute("minOSVersion", AttributeType::String)
             .attribute("maxOSVersion", AttributeType::String)
             .attribute("libquorixVersion", AttributeType::String)
             .attribute("screenshotResourcesIDsData", AttributeType::Data)
             .attribute("keywordsData", AttributeType::Data)
             .attribute("size", AttributeType::Integer, 0)
             .objectClass(AFXManagedAppVersion::staticClass()),
         EntityDescription("AppCollection")
             .attribute("identifier", AttributeType::Integer, 0)
             .attribute("name", AttributeType::String)
             .attribute("priority", AttributeType::Integer, 0)
             .attribute("localizedName", AttributeType::String)
             .toMany("applications", "App")
             .objectClass(AFXManagedAppCollection::staticClass()),
         resource("ScreenshotResource", AFXManagedScreenshotResource::staticClass())
             .attribute("screenshotsServiceIdentifier", AttributeType::String),
         resource("TeaserInstallResource", AFXManagedTeaserInstallResource::staticClass())
             .attribute("teaserAppVersion", AttributeType::Integer)
             .attribute("appVersion", AttributeType::String),
         resource("TeaserUpdateResource", AFXManagedTeaserUpdateResource::staticClass())
             .attribute("fromTeaserAppVersion", AttributeType::Integer, 0)
             .attribute("toTeaserAppVersion", AttributeType::Integer, 0),
         resource("VendorInstallResource", AFXManagedVendorInstallResource::staticClass())
             .attribute("appVersionID", AttributeType::String),
         resource("VendorUpdateResource", AFXManagedVendorUpdateResource::staticClass())
             .attribute("fromAppVersionID", AttributeType::String)
             .attribute("toAppVersionID", AttributeType::String),
         resource("InternalUpdateResource", AFXManagedInternalUpdateResource::staticClass(), false)
             .attribute("version", AttributeType::String)
             .attribute("downloadedDate", AttributeType::Date)
             .attribute("minOSVersion", AttributeType::String),
         resource("AppIconResource", AFXManagedAppIconResource::staticClass())});
    return model;
}

// Opens the store, and on an incompatible-model or damaged failure wipes the file and retries
// once.
std::shared_ptr<pf::PersistentStore> AFXOpenCatalogueStoreAtPath(const std::string& path, pf::Ref<pf::Error>* error) {
    // A local error holder is used so the failure can be inspected even when the caller passes a
    // null `error`.
    pf::Ref<pf::Error> failure;
    if (auto store = pf::PersistentStore::openAtPath(path, AFXCatalogueStoreModel(), &failure)) return store;
    // Only these two store errors lead to deletion. NotAStore and every other failure leave the
    // file in place and go straight back to the caller.
    const bool replaceable = failure && (failure->is(pf::StoreError::kDomain, pf::StoreError::IncompatibleModel) ||
                                         failure->is(pf::StoreError::kDomain, pf::StoreError::Damaged));
    if (replaceable) {
        KT_LOG_WARN("Starting the catalogue database afresh: %@", failure);
        std::error_code ignored;
        // The database file and its SQLite write-ahead-log and shared-memory files are removed
        // together, so no stale log is applied to the new file. The error_code overload makes a
        // missing or undeletable file a silent no-op instead of a throw.
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix, ignored);
        // The first failure is cleared so that, if the retry fails too, only the retry's error is
        // reported.
        failure.reset();
        if (auto store = pf::PersistentStore::openAtPath(path, AFXCatalogueStoreModel(), &failure)) return store;
    }
    // Holds the retry's error when the file was replaceable, otherwise the first open's error.
    if (error) *error = failure;
    return nullptr;
}
