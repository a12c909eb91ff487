/*
 * These tests check four things. Requests and service IDs come back whole through keyed archiving.
 * Service ID equality depends on both the kind of ID and its fields. The interfaces built from
 * request class info admit exactly the listed classes. Calling the base request's abstract
 * operation ends the program. The tests run in-process, without a connection: they use only the
 * archiver, the unarchiver and pf::Interface lookups.
 */
#include <gtest/gtest.h>

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/IPC/Endpoint.h"
#include "SpecificTools/Interprocess/AFXCustomerServiceID.h"
#include "SpecificTools/Interprocess/AFXEnvironmentServiceID.h"
#include "SpecificTools/Interprocess/AFXGlobalServiceID.h"
#include "SpecificTools/Interprocess/AFXInterprocessModel.h"
#include "SpecificTools/Interprocess/Tests/TestMessages.h"
#include "Toolkit/Helpers/ValueOrError/KTValueOrErrorObject.h"

namespace {

using namespace afx::test;

// Another request answered with the echo response, to see a response class counted once.
class TestOtherEchoRequest : public AFXInterprocessRequest {
    // It reuses TestEchoResponse as its response class. With it, two of the three request classes
    // passed to the interface builder share one response class.
    KT_DECLARE_REFLECTED_CLASS(TestOtherEchoRequest)

public:
    static const pf::Class& responseClass() { return TestEchoResponse::staticClass(); }
};
KT_DEFINE_REFLECTED_CLASS(TestOtherEchoRequest, AFXInterprocessRequest)

TEST(AFXInterprocessMessageTest, ARequestTravelsWithItsIdentityButNotItsTierName) {
    // The constructor already gives the request a random requestID, so the ASSERT_TRUE below holds
    // without any setter.
    auto request = pf::make<TestCountRequest>();
    request->count_ = 7;
    request->setRequestingTierName("QuorixInstaller");
    request->setServiceID(AFXGlobalServiceID::make("com.quorix.SystemManagementService"));
    request->setReportStreamID(pf::UUID::random());
    request->setReportSessionID(pf::UUID::random());
    ASSERT_TRUE(request->requestID());

    pf::Ref<pf::Error> error;
    // The request is archived through pf::Value, the same way the connection sends it. A failure
    // leaves error set.
    const pf::Data bytes = pf::KeyedArchiver::archivedData(pf::Value(request), &error);
    ASSERT_FALSE(error) << error->description();
    const auto back = pf::KeyedUnarchiver::unarchivedObject<TestCountRequest>(bytes.span(), &error);
    ASSERT_TRUE(back) << error->description();
    EXPECT_EQ(back->count_, 7);
    ASSERT_TRUE(back->serviceID());
    EXPECT_TRUE(back->serviceID()->isEqual(*request->serviceID()));
    EXPECT_EQ(back->reportStreamID(), request->reportStreamID());
    EXPECT_EQ(back->reportSessionID(), request->reportSessionID());
    // requestID is a coded property. A resent request therefore reaches the service with the same
    // identity.
    EXPECT_EQ(back->requestID(), request->requestID());
    // The tier name was set above but is not among the reflected properties, so it decodes as
    // empty.
    EXPECT_FALSE(back->requestingTierName());

    // Two requests never share an identity.
    EXPECT_NE(pf::make<TestCountRequest>()->requestID(), request->requestID());
}

// Each ID kind is compared with same-name IDs of its own kind and of other kinds, so the check
// catches a match that ignores the kind.
TEST(AFXInterprocessMessageTest, ServiceIDsDifferByKindAndName) {
    const auto global = AFXGlobalServiceID::make("com.quorix.UIManagementService");
    const auto plain = AFXServiceID::make("com.quorix.UIManagementService");
    EXPECT_TRUE(global->isEqual(*AFXGlobalServiceID::make("com.quorix.UIManagementService")));
    EXPECT_EQ(global->hash(), AFXGlobalServiceID::make("com.quorix.UIManagementService")->hash());
    // Checked from both sides, because each subclass's isEqual runs on its own receiver.
    EXPECT_FALSE(global->isEqual(*plain));
    EXPECT_FALSE(plain->isEqual(*global));
    EXPECT_FALSE(global->isEqual(*AFXGlobalServiceID::make("com.quorix.SystemManagementService")));
    EXPECT_EQ(global->description(), "Global Service ID");

    const std::string apps = "com.quorix.AppsManagementService";
    const auto production = AFXEnvironmentID::defaultEnvironmentID();
    // A second environment, distinct from the default one, used to show that the environment takes
    // part in equality.
    const auto staging = AFXEnvironmentID::environmentIDWithManifestURL(*pf::URL::fromString("https://127.0.0.1:8443/endpoints.json"));
    const auto inProduction = AFXEnvironmentServiceID::make(apps, production);
    EXPECT_TRUE(inProduction->isEqual(*AFXEnvironmentServiceID::make(apps, AFXEnvironmentID::defaultEnvironmentID())));
    EXPECT_EQ(inProduction->hash(), AFXEnvironmentServiceID::make(apps, AFXEnvironmentID::defaultEnvironmentID())->hash());
    EXPECT_FALSE(inProduction->isEqual(*AFXEnvironmentServiceID::make(apps, staging)));
    EXPECT_FALSE(inProduction->isEqual(*AFXGlobalServiceID::make(apps)));
    EXPECT_EQ(inProduction->description(), "Environment(" + production->description() + ") Service ID");

    const std::string recommendations = "com.quorix.RecommendationsService";
    // Customer service IDs match only when the service name, the customer and the customer's
    // environment all match. The next two lines change one of the last two each.
    const auto ann = AFXCustomerServiceID::make(recommendations, AFXCustomerID::make("ann@example.com", production));
    EXPECT_TRUE(ann->isEqual(*AFXCustomerServiceID::make(recommendations, AFXCustomerID::make("ann@example.com", production))));
    EXPECT_FALSE(ann->isEqual(*AFXCustomerServiceID::make(recommendations, AFXCustomerID::make("bob@example.com", production))));
    EXPECT_FALSE(ann->isEqual(*AFXCustomerServiceID::make(recommendations, AFXCustomerID::make("ann@example.com", staging))));
    EXPECT_EQ(ann->description(), "Customer(" + ann->customerID()->description() + ") Service ID");

    // Each kind travels whole.
    for (const pf::Ref<AFXServiceID>& serviceID : std::vector<pf::Ref<AFXServiceID>>{global, inProduction, ann}) {
        pf::Ref<pf::Error> error;
        const pf::Data bytes = pf::KeyedArchiver::archivedData(pf::Value(serviceID), &error);
        const auto back = pf::KeyedUnarchiver::unarchivedObject<AFXServiceID>(bytes.span(), &error);
        ASSERT_TRUE(back) << error->description();
        EXPECT_TRUE(back->isEqual(*serviceID)) << serviceID->description();
    }
}

TEST(AFXInterprocessMessageTest, InterfacesAllowExactlyTheServicesClasses) {
    // Three request classes with two distinct response classes, since the echo and other-echo
    // requests share one.
    const AFXRequestClasses classes{AFXRequestClassInfo::of<TestEchoRequest>(), AFXRequestClassInfo::of<TestOtherEchoRequest>(),
                                    AFXRequestClassInfo::of<TestCountRequest>()};
    const pf::Interface service = AFXInterprocessInterfaceWithRequestClasses(classes);
    // In classes(method, index, flag), false selects the argument at that index and true selects
    // the reply value.
    const auto& requests = service.classes(AFXInterprocessMethod::kPerformRequest, 0, false);
    EXPECT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests.allows(TestOtherEchoRequest::staticClass()));
    // Only the listed classes are admitted; their base class is not.
    EXPECT_FALSE(requests.allows(AFXInterprocessRequest::staticClass()));
    // The echo response once, the count response, and the envelope.
    const auto& answers = service.classes(AFXInterprocessMethod::kPerformRequest, 0, true);
    // The answers are the echo response once, the count response and KTValueOrErrorObject, which
    // makes 3.
    EXPECT_EQ(answers.size(), 3u);
    EXPECT_TRUE(answers.allows(TestEchoResponse::staticClass()));
    EXPECT_TRUE(answers.allows(KTValueOrErrorObject::staticClass()));
    EXPECT_TRUE(service.method(AFXInterprocessMethod::kPerformRequest)->isRequired(0, false));

    const pf::Interface reportStream = AFXReportsStreamInterfaceWithRequestClasses(classes);
    const auto& reports = reportStream.classes(AFXInterprocessMethod::kDeliverReport, 0, false);
    // Only the count request has a report class, so the report set holds one class.
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports.allows(TestCountReport::staticClass()));
    // Requests that never report: a report interface that admits no report at all.
    EXPECT_TRUE(AFXReportsStreamInterfaceWithRequestClasses({AFXRequestClassInfo::of<TestEchoRequest>()})
                    .classes(AFXInterprocessMethod::kDeliverReport, 0, false)
                    .empty());
}

TEST(AFXInterprocessMessageTest, AbstractRequestOperationsStopTheProgram) {
    // The threadsafe style runs the death test in a fresh copy of the binary rather than a plain
    // fork of this threaded process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The base responseClass reaches KT_ABSTRACT_METHOD, whose message must contain "abstract
    // method".
    EXPECT_DEATH(AFXInterprocessRequest::responseClass(), "abstract method");
}

}  // namespace
