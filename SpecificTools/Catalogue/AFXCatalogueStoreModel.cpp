#include "SpecificTools/Catalogue/AFXCatalogueStoreModel.h"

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

namespace {

using pf::AttributeType;
using pf::EntityDescription;

constexpr std::int64_t kCatalogueModelVersion = 1;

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
             .toMany("versions", "AppVersion")
             .toMany("screenshotResources", "ScreenshotResource")
             .toMany("teaserInstallResources", "TeaserInstallResource")
             .toMany("teaserUpdateResources", "TeaserUpdateResource")
             .toMany("vendorInstallResources", "VendorInstallResource")
             .toMany("vendorUpdateResources", "VendorUpdateResource")
             .toMany("appIconResources", "AppIconResource")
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
