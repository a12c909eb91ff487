/*
 * Tests the coding contract of apps management messages. One test round-trips a concrete request
 * through keyed archiving and shows that only an environment service ID survives decoding. The
 * other walks every request, response and report class in the service catalogue and renders the
 * keys each adds beyond its abstract base, with allowed value classes and defaults. It compares
 * that text with a fixed table, so a change in what peers read or write fails.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "AppsManagement/AFXAppsManagementReport.h"
#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementResponse.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "SpecificTools/Interprocess/AFXEnvironmentServiceID.h"
#include "SpecificTools/Interprocess/AFXGlobalServiceID.h"
#include "SpecificTools/Interprocess/AFXServiceNames.h"

namespace {

// A concrete subclass is needed because AFXAppsManagementRequest is registered abstract. It adds
// no keys, so only serviceID gets coded.
class TestAppsRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(TestAppsRequest)

public:
    // Any response class works here, because the test only archives the request and never sends
    // it.
    static const pf::Class& responseClass() { return AFXAppsManagementResponse::staticClass(); }
};
KT_DEFINE_REFLECTED_CLASS(TestAppsRequest, AFXAppsManagementRequest)

pf::Ref<TestAppsRequest> decoded(const pf::Ref<AFXServiceID>& serviceID, pf::Ref<pf::Error>* error) {
    // Round-trips a request addressed to serviceID through KeyedArchiver and then KeyedUnarchiver.
    // The same error slot is passed to both steps.
    auto request = pf::make<TestAppsRequest>();
    request->setServiceID(serviceID);
    const pf::Data bytes = pf::KeyedArchiver::archivedData(pf::Value(request), error);
    return pf::KeyedUnarchiver::unarchivedObject<TestAppsRequest>(bytes.span(), error);
}

TEST(AFXAppsManagementMessagesTest, ARequestArrivesOnlyWithAnEnvironmentServiceID) {
    // The real service name is used in both cases, so only the class of the ID differs between
    // them.
    const std::string name(AFXAppsManagementServiceName);
    pf::Ref<pf::Error> error;
    const auto environment = AFXEnvironmentServiceID::make(name, AFXEnvironmentID::defaultEnvironmentID());
    const auto accepted = decoded(environment, &error);
    // On failure, the decoding error's description is printed before the test stops.
    ASSERT_TRUE(accepted) << error->description();
    EXPECT_TRUE(accepted->serviceID()->isEqual(*environment));

    // A global ID archives but is rejected on decode, since serviceID allows only
    // AFXEnvironmentServiceID. Checking for kClassNotAllowed shows that the rejection comes from
    // that allowed-class rule.
    EXPECT_FALSE(decoded(AFXGlobalServiceID::make(name), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), pf::KeyedUnarchiver::kClassNotAllowed);
}

// What a message class codes beyond its tier's base: each key, sorted, with the classes its
// value may have and its default ("appID:Number=0 versionID:String").
std::string codedFields(const pf::Class& messageClass, const KTClassReflectionRef& tierBase) {
    // A throwaway instance is made to read its reflection. A class whose instance is not a model
    // object yields a marker string, which then fails the comparison.
    const auto message = std::dynamic_pointer_cast<AFXBaseModelObject>(messageClass.makeInstance());
    if (!message)
        return "not a model class";
    std::vector<std::string> fields;
    for (const auto& property : message->objectReflection()->propertyReflections()) {
        // Keys the tier's abstract base already declares, such as serviceID on requests, are
        // shared by every message of that tier and left out.
        if (tierBase->propertyReflectionForKey(property->key()))
            continue;
        std::vector<std::string> classes;
        // Allowed classes are sorted by name, so the text does not depend on the order in which
        // they were registered.
        for (const pf::Class* allowed : property->objectClasses().classes())
            classes.push_back(allowed->name());
        std::sort(classes.begin(), classes.end());
        std::string field = property->key() + ":";
        for (const auto& name : classes)
            field += (field.back() == ':' ? "" : "|") + name;
        // A nil default adds nothing; a Number defaulting to 0 adds =0, as in appID:Number=0.
        if (!property->defaultValue().isNil())
            field += "=" + property->defaultValue().description();
        fields.push_back(field);
    }
    // Sorting by key makes declaration order irrelevant. For example, resourceID and priority
    // render as "priority:Number=0 resourceID:String".
    std::sort(fields.begin(), fields.end());
    std::string text;
    for (const auto& field : fields)
        text += (text.empty() ? "" : " ") + field;
    return text;
}

// The keys, value classes and defaults of every message are what a process of another version
// reads and writes: the order in which a class declares them is free, the rest is not.
TEST(AFXAppsManagementMessagesTest, EveryMessageCodesTheKeysClassesAndDefaultsPeersExpect) {
    // Each response and report class is listed by name alongside its request. Classes with no keys
    // of their own expect the empty string.
    const std::map<std::string, std::string> expected = {
        {"AFXCleanupAfterInternalUpdateRequest", ""},
        {"AFXCleanupAfterInternalUpdateResponse", ""},
        {"AFXFetchAppByBundleIdRequest", "bundleId:String"},
        {"AFXFetchAppByBundleIdResponse", "app:AFXCodedApp"},
        {"AFXFetchAppByIDRequest", "appID:Number=0"},
        {"AFXFetchAppByIDResponse", "app:AFXCodedApp"},
        {"AFXFetchAppCollectionsRequest", ""},
        {"AFXFetchAppCollectionsResponse", "appCollections:AFXCodedAppCollection|Set"},
        {"AFXFetchAppInstancesRequest", ""},
        {"AFXFetchAppInstancesResponse",
         "appInstances:AFXAppInstance|AFXTeaserAppInstance|AFXVendorAppInstance|Set"},
        {"AFXFetchAppInstancesWithAppIDRequest", "appID:Number=0"},
        {"AFXFetchAppInstancesWithAppIDResponse",
         "appInstances:AFXAppInstance|AFXTeaserAppInstance|AFXVendorAppInstance|Set"},
        {"AFXFetchAppWorkflowRequest", "app:AFXCodedApp"},
        {"AFXFetchAppWorkflowResponse", "workflow:AFXAppWorkflow"},
        {"AFXFetchAppsRequest", "collectionID:Number"},
        {"AFXFetchAppsResponse", "apps:AFXCodedApp|Set"},
        {"AFXFetchInternalUpdateRequest", "currentVersion:String"},
        {"AFXFetchInternalUpdateResponse", "resource:AFXCodedInternalUpdateResource"},
        {"AFXFetchRefreshedResourceWithIDReport", "fractionCompleted:Number=0"},
        {"AFXFetchRefreshedResourceWithIDRequest", "priority:Number=0 resourceID:String"},
        {"AFXFetchRefreshedResourceWithIDResponse", "resource:AFXCodedResource"},
        {"AFXFetchResourceDownloadPriorityChangerRequest", "resourceID:String"},
        {"AFXFetchResourceDownloadPriorityChangerResponse",
         "priorityChanger:AFXResourceDownloadPriorityHolder"},
        {"AFXFetchScreenshotsForAppVersionWithIDRequest", "appID:Number=0 appVersionID:String"},
        {"AFXFetchScreenshotsForAppVersionWithIDResponse",
         "screenshots:AFXCodedScreenshotResource|Array"},
        {"AFXFetchTeaserWorkflowForInstanceRequest", "instance:AFXTeaserAppInstance"},
        {"AFXFetchTeaserWorkflowForInstanceResponse", "workflow:AFXTeaserWorkflow"},
        {"AFXInstallAbsentTeaserAppsReport",
         "didFetchRequiredData:Number=0 fractionCompleted:Number=0 "
         "numberOfSuccessfullyInstalledTeaserApps:Number=0"},
        {"AFXInstallAbsentTeaserAppsRequest", "options:Number=0"},
        {"AFXInstallAbsentTeaserAppsResponse",
         "apps:AFXCodedApp|Set "
         "installedAppInstances:AFXAppInstance|AFXTeaserAppInstance|AFXVendorAppInstance|Set"},
        {"AFXInstallTeaserAppWithIDReport",
         "didFetchRequiredData:Number=0 fractionCompleted:Number=0"},
        {"AFXInstallTeaserAppWithIDRequest", "appID:Number=0 options:Number=0"},
        {"AFXInstallTeaserAppWithIDResponse",
         "apps:AFXCodedApp|Set installedAppInstance:AFXAppInstance"},
        {"AFXInstallVendorAppInsteadOfInstanceRequest",
         "instance:AFXTeaserAppInstance shouldReplaceIfTeaserWillQuit:Number=1"},
        {"AFXInstallVendorAppInsteadOfInstanceResponse", "temporaryAppURL:URL"},
        {"AFXInstallVendorAppRequest",
         "app:AFXCodedApp installationIdentifier:String shouldLaunch:Number=1"},
        {"AFXInstallVendorAppResponse", "instance:AFXAppInstance"},
        {"AFXLaunchAppRequest", "app:AFXCodedApp"},
        {"AFXLaunchAppResponse", "instance:AFXAppInstance"},
        {"AFXMarkAppAsViewedRequest", "app:AFXCodedApp"},
        {"AFXMarkAppAsViewedResponse", ""},
        {"AFXNoteAppDidLaunchRequest", "appID:Number=0 versionID:String"},
        {"AFXNoteAppDidLaunchResponse", ""},
        {"AFXNoteTeaserDidLaunchRequest", "appID:Number=0"},
        {"AFXNoteTeaserDidLaunchResponse", ""},
        {"AFXPlaceVendorAppInstanceRequest",
         "app:AFXCodedApp documentURLs:Array|URL shouldLaunch:Number=1"},
        {"AFXPlaceVendorAppInstanceResponse", "vendorAppInstance:AFXVendorAppInstance"},
        {"AFXPrepareResourcesForAppReport", "fractionCompleted:Number=0"},
        {"AFXPrepareResourcesForAppRequest", "app:AFXCodedApp priority:Number=0"},
        {"AFXPrepareResourcesForAppResponse", "resources:AFXCodedResource|Set"},
        {"AFXPrepareToReplaceTeaserAppInstanceRequest",
         "documentURLs:Array|URL instance:AFXTeaserAppInstance shouldLaunch:Number=1"},
        {"AFXPrepareToReplaceTeaserAppInstanceResponse", ""},
        {"AFXRefreshStoreRequest", "initiatedByUser:Number=0"},
        {"AFXRefreshStoreResponse", ""},
        {"AFXSearchAppsWithStringRequest",
         "ignoreAppsWithoutInstance:Number=1 limitCount:Number=0 searchString:String"},
        {"AFXSearchAppsWithStringResponse", "searchResult:AFXAppSearchResult|Array"},
        {"AFXStopInstallVendorAppInsteadOfInstanceRequest", "instance:AFXTeaserAppInstance"},
        {"AFXStopInstallVendorAppInsteadOfInstanceResponse", ""},
        {"AFXStopInstallVendorAppRequest", "app:AFXCodedApp installationIdentifier:String"},
        {"AFXStopInstallVendorAppResponse", ""},
        {"AFXUpdateRunningAppsWithAvailableUpdatesRequest",
         "additionalUserNotificationData:Data runningApplications:AFXRunningApplication|Set"},
        {"AFXUpdateRunningAppsWithAvailableUpdatesResponse", ""},
    };
    std::map<std::string, std::string> coded;
    // Walks the same catalogue the client hands its base, so each request, its response and any
    // report class are covered without being listed by hand.
    for (const auto& info : AFXAppsManagementService::requestClasses()) {
        // Requests are measured against the abstract request base, which removes serviceID.
        coded[info.requestClass->name()] =
            codedFields(*info.requestClass, AFXAppsManagementRequest::reflection());
        // Responses are measured against the abstract response base.
        coded[info.responseClass->name()] =
            codedFields(*info.responseClass, AFXAppsManagementResponse::reflection());
        if (info.reportClass)
            coded[info.reportClass->name()] =
                codedFields(*info.reportClass, AFXAppsManagementReport::reflection());
    }
    // Equal sizes catch catalogue classes missing from the table, and the loop below catches table
    // entries missing from the catalogue. Because both containers are maps, a class name reached
    // twice counts once.
    EXPECT_EQ(coded.size(), expected.size());
    for (const auto& [name, fields] : expected) {
        const auto found = coded.find(name);
        // A missing class shows as "not in the catalogue", and the class name is streamed so the
        // failing entry is named.
        EXPECT_EQ(found != coded.end() ? found->second : "not in the catalogue", fields) << name;
    }
}

}  // namespace
