#include <gtest/gtest.h>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementResponse.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "SpecificTools/Interprocess/AFXEnvironmentServiceID.h"
#include "SpecificTools/Interprocess/AFXGlobalServiceID.h"
#include "SpecificTools/Interprocess/AFXServiceNames.h"

namespace {

class TestAppsRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(TestAppsRequest)

public:
    static const pf::Class& responseClass() { return AFXAppsManagementResponse::staticClass(); }
};
KT_DEFINE_REFLECTED_CLASS(TestAppsRequest, AFXAppsManagementRequest)

pf::Ref<TestAppsRequest> decoded(const pf::Ref<AFXServiceID>& serviceID, pf::Ref<pf::Error>* error) {
    auto request = pf::make<TestAppsRequest>();
    request->setServiceID(serviceID);
    const pf::Data bytes = pf::KeyedArchiver::archivedData(pf::Value(request), error);
    return pf::KeyedUnarchiver::unarchivedObject<TestAppsRequest>(bytes.span(), error);
}

TEST(AFXAppsManagementMessagesTest, ARequestArrivesOnlyWithAnEnvironmentServiceID) {
    const std::string name(AFXAppsManagementServiceName);
    pf::Ref<pf::Error> error;
    const auto environment = AFXEnvironmentServiceID::make(name, AFXEnvironmentID::defaultEnvironmentID());
    const auto accepted = decoded(environment, &error);
    ASSERT_TRUE(accepted) << error->description();
    EXPECT_TRUE(accepted->serviceID()->isEqual(*environment));

    EXPECT_FALSE(decoded(AFXGlobalServiceID::make(name), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), pf::KeyedUnarchiver::kClassNotAllowed);
}

}  // namespace
