// The messaging layer between real processes: the test service program serves, or many of
// its copies send.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Platform/IPC/Tests/PeerProcess.h"
#include "SpecificTools/Interprocess/AFXGlobalServiceID.h"
#include "SpecificTools/Interprocess/AFXRegularInterprocessClientAdaptor.h"
#include "SpecificTools/Interprocess/Tests/InterprocessTestSupport.h"
#include "SpecificTools/Interprocess/Tests/TestMessages.h"

namespace {

using namespace afx::test;
using namespace std::chrono_literals;
using pf::test::PeerProcess;

class AFXInterprocessProcessTest : public ::testing::Test {
protected:
    RuntimeSandbox sandbox_;
    const std::string serviceName_ = "com.quorix.tests.Processes";
    const std::shared_ptr<RecordingClientDelegate> clientDelegate_ = std::make_shared<RecordingClientDelegate>();

    std::unique_ptr<PeerProcess> startService() {
        auto service = std::make_unique<PeerProcess>(QX_INTERPROCESS_TEST_SERVICE, std::vector<std::string>{"serve", serviceName_});
        EXPECT_EQ(service->readLine(), "ready");
        return service;
    }
    pf::Ref<TestEchoRequest> echo(std::string text, std::int64_t delayMilliseconds = 0) {
        auto request = pf::make<TestEchoRequest>();
        request->text_ = std::move(text);
        request->delayMilliseconds_ = delayMilliseconds;
        request->setRequestingTierName("QuorixTests");
        request->setServiceID(AFXGlobalServiceID::make(serviceName_));
        return request;
    }
    std::string textOf(const AFXInterprocessRequest::Result& result) {
        if (!result.hasValue()) return "error: " + result.error()->description();
        return std::dynamic_pointer_cast<TestEchoResponse>(result.value())->text_;
    }
};

TEST_F(AFXInterprocessProcessTest, AServiceKilledMidRequestGetsTheRequestOnceMoreWhenItIsBack) {
    auto service = startService();
    AFXInterprocessTimings timings;
    timings.connectionRetryDelay = 2s;
    const auto adaptor = AFXRegularInterprocessClientAdaptor::make(serviceName_, "QuorixTests", testRequestClasses(),
                                                                   clientDelegate_, timings);
    ResultRecorder results;
    adaptor->performRequest(echo("warm-up"), nullptr, results.handler());
    ASSERT_TRUE(results.wait());
    ASSERT_EQ(textOf(results.results().back()), "warm-up");

    adaptor->performRequest(echo("survivor", 5000), nullptr, results.handler());
    std::this_thread::sleep_for(500ms);
    service->kill();
    service->wait();
    service = startService();  // back within the retry delay
    ASSERT_TRUE(results.wait());
    EXPECT_EQ(textOf(results.results().back()), "survivor");
    EXPECT_GE(clientDelegate_->lost.load(), 1);
}

TEST_F(AFXInterprocessProcessTest, AServiceThatStaysGoneEndsTheRequestWithAnError) {
    auto service = startService();
    AFXInterprocessTimings timings;
    timings.connectionRetryDelay = 300ms;
    const auto adaptor = AFXRegularInterprocessClientAdaptor::make(serviceName_, "QuorixTests", testRequestClasses(),
                                                                   clientDelegate_, timings);
    ResultRecorder results;
    adaptor->performRequest(echo("doomed", 5000), nullptr, results.handler());
    std::this_thread::sleep_for(500ms);
    service->kill();
    service->wait();
    ASSERT_TRUE(results.wait());
    EXPECT_FALSE(results.results().back().hasValue());
}

TEST_F(AFXInterprocessProcessTest, TwentyClientProcessesLoseNoReportAndNoResponse) {
    const auto service = startService();
    constexpr int kClients = 20;
    std::vector<std::unique_ptr<PeerProcess>> clients;
    for (int i = 0; i < kClients; ++i)
        clients.push_back(std::make_unique<PeerProcess>(QX_INTERPROCESS_TEST_SERVICE,
                                                        std::vector<std::string>{"client", serviceName_, "500", "3"}));
    for (auto& client : clients) EXPECT_EQ(client->readLine(), "ok 500");
}

}  // namespace
