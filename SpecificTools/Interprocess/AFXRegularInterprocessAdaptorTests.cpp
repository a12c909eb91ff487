#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/IPC/Tests/IPCTestSupport.h"
#include "Platform/IPC/Connection.h"
#include "Platform/IPC/Listener.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "SpecificTools/Interprocess/AFXGlobalServiceID.h"
#include "SpecificTools/Interprocess/AFXInterprocessModel.h"
#include "SpecificTools/Interprocess/AFXRegularInterprocessClientAdaptor.h"
#include "SpecificTools/Interprocess/AFXRegularInterprocessServerAdaptor.h"
#include "SpecificTools/Interprocess/Tests/InterprocessTestSupport.h"
#include "SpecificTools/Interprocess/Tests/TestMessages.h"
#include "Toolkit/Helpers/KTValueOrErrorObject.h"

namespace {

using namespace afx::test;
using namespace std::chrono_literals;

class AFXRegularInterprocessAdaptorTest : public ::testing::Test {
protected:
    RuntimeSandbox sandbox_;
    const std::string serviceName_ = "com.quorix.tests.Adaptors";
    const std::shared_ptr<TestServiceDelegate> serviceDelegate_ = std::make_shared<TestServiceDelegate>();
    const std::shared_ptr<RecordingClientDelegate> clientDelegate_ = std::make_shared<RecordingClientDelegate>();

    pf::Ref<AFXRegularInterprocessServerAdaptor> serve(AFXInterprocessTimings timings = {}) {
        pf::Ref<pf::Error> error;
        auto server = AFXRegularInterprocessServerAdaptor::make(serviceName_, testRequestClasses(), serviceDelegate_, timings, &error);
        EXPECT_TRUE(server) << (error ? error->description() : "");
        return server;
    }
    pf::Ref<AFXRegularInterprocessClientAdaptor> client(AFXInterprocessTimings timings = {}) {
        auto adaptor = AFXRegularInterprocessClientAdaptor::make(serviceName_, "QuorixTests", testRequestClasses(),
                                                                 clientDelegate_, timings);
        EXPECT_TRUE(adaptor);
        return adaptor;
    }
    pf::Ref<TestEchoRequest> echo(std::string text) {
        auto request = pf::make<TestEchoRequest>();
        request->text_ = std::move(text);
        request->setRequestingTierName("QuorixTests");
        request->setServiceID(AFXGlobalServiceID::make(serviceName_));
        return request;
    }
    pf::Ref<TestCountRequest> counting(std::int64_t count) {
        auto request = pf::make<TestCountRequest>();
        request->count_ = count;
        request->setRequestingTierName("QuorixTests");
        request->setServiceID(AFXGlobalServiceID::make(serviceName_));
        return request;
    }
};

TEST_F(AFXRegularInterprocessAdaptorTest, ConcurrentRequestsShareOneConnectionAndStream) {
    const auto server = serve();
    const auto adaptor = client();
    ResultRecorder results;
    for (int i = 0; i < 8; ++i) adaptor->performRequest(echo("hello " + std::to_string(i)), nullptr, results.handler());
    ASSERT_TRUE(results.wait(8));
    std::set<std::string> texts;
    for (const auto& result : results.results()) {
        ASSERT_TRUE(result.hasValue()) << result.error()->description();
        texts.insert(std::dynamic_pointer_cast<TestEchoResponse>(result.value())->text_);
    }
    EXPECT_EQ(texts.size(), 8u);
    EXPECT_EQ(serviceDelegate_->streamsEstablished.load(), 1);
    EXPECT_EQ(server->streamCount(), 1u);
    EXPECT_EQ(clientDelegate_->established.load(), 1);
}

TEST_F(AFXRegularInterprocessAdaptorTest, EveryReportArrivesInOrderBeforeItsResponse) {
    const auto server = serve();
    const auto adaptor = client();
    constexpr int kRequests = 12;
    constexpr std::int64_t kReports = 300;
    struct Session {
        std::mutex mutex;
        std::vector<std::int64_t> seen;
        std::size_t seenAtResponse = 0;
    };
    std::vector<std::shared_ptr<Session>> sessions;
    ResultRecorder results;
    for (int i = 0; i < kRequests; ++i) {
        auto session = std::make_shared<Session>();
        sessions.push_back(session);
        const auto record = results.handler();
        adaptor->performRequest(
            counting(kReports),
            [session](const pf::Ref<AFXBaseMutableModelObject>& report) {
                std::lock_guard lock(session->mutex);
                session->seen.push_back(std::dynamic_pointer_cast<TestCountReport>(report)->index_);
            },
            [session, record](const AFXInterprocessRequest::Result& result) {
                {
                    std::lock_guard lock(session->mutex);
                    session->seenAtResponse = session->seen.size();
                }
                record(result);
            });
    }
    ASSERT_TRUE(results.wait(kRequests));
    for (const auto& result : results.results()) ASSERT_TRUE(result.hasValue()) << result.error()->description();
    for (const auto& session : sessions) {
        std::lock_guard lock(session->mutex);
        ASSERT_EQ(session->seenAtResponse, static_cast<std::size_t>(kReports));
        for (std::int64_t i = 0; i < kReports; ++i) ASSERT_EQ(session->seen[static_cast<std::size_t>(i)], i);
    }
}

TEST_F(AFXRegularInterprocessAdaptorTest, NoServiceAtFirstIsRetriedOnceAfterTheDelay) {
    AFXInterprocessTimings timings;
    timings.connectionRetryDelay = 1500ms;
    const auto adaptor = client(timings);
    ResultRecorder results;
    adaptor->performRequest(echo("late"), nullptr, results.handler());
    std::this_thread::sleep_for(300ms);
    const auto server = serve();  // appears within the retry delay
    ASSERT_TRUE(results.wait());
    const auto result = results.results().front();
    ASSERT_TRUE(result.hasValue()) << result.error()->description();
    EXPECT_EQ(std::dynamic_pointer_cast<TestEchoResponse>(result.value())->text_, "late");
}

TEST_F(AFXRegularInterprocessAdaptorTest, AStreamThatIsNeverGrantedFailsTwiceThenAnswersTheRequest) {
    // A "service" that accepts connections and never answers anything.
    struct Silent : pf::ListenerDelegate {
        bool shouldAcceptNewConnection(pf::Listener&, const pf::Ref<pf::Connection>& connection) override {
            connection->setExportedInterface(AFXInterprocessInterfaceWithRequestClasses(testRequestClasses()));
            auto exported = std::make_shared<pf::ExportedObject>();
            exported->on(std::string(AFXInterprocessMethod::kEstablishReportingStream), [this](const pf::Array&, pf::Reply reply) {
                std::lock_guard lock(mutex);
                held.push_back(reply);  // never answered while the test runs
            });
            connection->setExportedObject(exported);
            connection->resume();
            return true;
        }
        std::mutex mutex;
        std::vector<pf::Reply> held;
    };
    const auto silent = std::make_shared<Silent>();
    const auto listener = pf::Listener::makeWithServiceName(serviceName_);
    ASSERT_TRUE(listener);
    listener->setDelegate(silent);
    listener->resume();

    AFXInterprocessTimings timings;
    timings.connectionRetryDelay = 300ms;
    timings.reportStreamSetupLimit = 400ms;
    const auto adaptor = client(timings);
    ResultRecorder results;
    const auto start = std::chrono::steady_clock::now();
    adaptor->performRequest(echo("never"), nullptr, results.handler());
    ASSERT_TRUE(results.wait());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto result = results.results().front();
    ASSERT_FALSE(result.hasValue());
    EXPECT_TRUE(result.error()->is(AFXDefaultErrorDomain, AFXErrorCodeSystemIntegrityViolated)) << result.error()->description();
    EXPECT_GE(elapsed, 1100ms);  // two set-up limits and the retry delay between them
    std::lock_guard lock(silent->mutex);
    EXPECT_EQ(silent->held.size(), 2u);
    listener->invalidate();
}

}  // namespace

namespace {

// Another request class the test service does not serve.
class TestUnservedRequest : public AFXInterprocessRequest {
    KT_DECLARE_REFLECTED_CLASS(TestUnservedRequest)

public:
    static const pf::Class& responseClass() { return TestEchoResponse::staticClass(); }
};
KT_DEFINE_REFLECTED_CLASS(TestUnservedRequest, AFXInterprocessRequest)

// Sends `arguments` to the service's perform method over a raw connection; the reply's
// envelope, or the error that ended the call.
struct RawOutcome {
    pf::Ref<KTValueOrErrorObject> answer;
    pf::Ref<pf::Error> callError;
};

// The descriptor count once it has stayed the same for a moment: connections of earlier
// tests close on their own threads.
std::size_t settledDescriptorCount() {
    std::size_t count = pf::test::openDescriptorCount();
    for (int steady = 0, rounds = 0; steady < 30 && rounds < 500; ++rounds) {
        std::this_thread::sleep_for(10ms);
        const std::size_t now = pf::test::openDescriptorCount();
        steady = now == count ? steady + 1 : 0;
        count = now;
    }
    return count;
}

RawOutcome sendRaw(const pf::Ref<pf::Connection>& connection, pf::Array arguments) {
    pf::Ref<pf::Error> error;
    const auto reply = connection->remoteProxy([](pf::Ref<pf::Error>) {})
                           .callSync(AFXInterprocessMethod::kPerformRequest, std::move(arguments), &error);
    RawOutcome outcome;
    outcome.callError = error;
    if (reply && reply->size() > 0) outcome.answer = (*reply)[0].objectAs<KTValueOrErrorObject>();
    return outcome;
}

TEST_F(AFXRegularInterprocessAdaptorTest, CraftedRequestsAreAnsweredWithErrorsAndTheServiceGoesOn) {
    const auto server = serve();
    const std::size_t descriptorsBefore = settledDescriptorCount();
    {
        // A peer with a looser idea of the interface than the service's.
        const auto connection = pf::Connection::makeWithServiceName(serviceName_);
        pf::Interface loose = AFXInterprocessInterfaceWithRequestClasses(
            {AFXRequestClassInfo::of<TestEchoRequest>(), AFXRequestClassInfo::of<TestCountRequest>(),
             AFXRequestClassInfo::of<TestUnservedRequest>()});
        connection->setRemoteInterface(loose);
        connection->resume();

        auto noServiceID = pf::make<TestEchoRequest>();
        const RawOutcome missing = sendRaw(connection, pf::Array{pf::Value(noServiceID)});
        ASSERT_TRUE(missing.answer) << (missing.callError ? missing.callError->description() : "");
        EXPECT_TRUE(missing.answer->error() && missing.answer->error()->is(AFXDefaultErrorDomain, AFXErrorCodeMissingObject));

        auto unknownStream = counting(5);
        unknownStream->setReportStreamID(pf::UUID::random());
        unknownStream->setReportSessionID(pf::UUID::random());
        const RawOutcome notRegistered = sendRaw(connection, pf::Array{pf::Value(unknownStream)});
        ASSERT_TRUE(notRegistered.answer);
        EXPECT_TRUE(notRegistered.answer->error() &&
                    notRegistered.answer->error()->is(AFXDefaultErrorDomain, AFXErrorCodeReportStreamNotRegistered));

        // A session for a request that never reports: performed, without a report handler.
        auto sessionWithoutReports = echo("quiet");
        sessionWithoutReports->setReportStreamID(pf::UUID::random());
        sessionWithoutReports->setReportSessionID(pf::UUID::random());
        const RawOutcome quiet = sendRaw(connection, pf::Array{pf::Value(sessionWithoutReports)});
        ASSERT_TRUE(quiet.answer && quiet.answer->hasValue());

        // Refused before the service sees them: a nil request, a class it does not serve.
        EXPECT_TRUE(sendRaw(connection, pf::Array{pf::Value()}).callError);
        auto unserved = pf::make<TestUnservedRequest>();
        unserved->setServiceID(AFXGlobalServiceID::make(serviceName_));
        EXPECT_TRUE(sendRaw(connection, pf::Array{pf::Value(unserved)}).callError);
        connection->invalidate();
    }
    // Nothing of the crafted exchange stays open, on either side.
    for (int i = 0; i < 200 && pf::test::openDescriptorCount() != descriptorsBefore; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(pf::test::openDescriptorCount(), descriptorsBefore);
    // The service keeps serving.
    const auto adaptor = client();
    ResultRecorder results;
    adaptor->performRequest(echo("still here"), nullptr, results.handler());
    ASSERT_TRUE(results.wait());
    ASSERT_TRUE(results.results().front().hasValue());
    EXPECT_EQ(serviceDelegate_->requestsRun.load(), 2);  // "quiet" and "still here"
}

TEST_F(AFXRegularInterprocessAdaptorTest, ARequestSentTwiceRunsOnceAndBothCopiesGetTheAnswer) {
    const auto server = serve();
    const auto connection = pf::Connection::makeWithServiceName(serviceName_);
    connection->setRemoteInterface(AFXInterprocessInterfaceWithRequestClasses(testRequestClasses()));
    connection->resume();
    auto request = echo("once");
    request->delayMilliseconds_ = 300;
    // The second copy arrives while the first runs, the third after it answered.
    std::vector<RawOutcome> outcomes(3);
    std::thread first([&] { outcomes[0] = sendRaw(connection, pf::Array{pf::Value(request)}); });
    std::this_thread::sleep_for(100ms);
    outcomes[1] = sendRaw(connection, pf::Array{pf::Value(request)});
    first.join();
    outcomes[2] = sendRaw(connection, pf::Array{pf::Value(request)});
    for (const RawOutcome& outcome : outcomes) {
        ASSERT_TRUE(outcome.answer && outcome.answer->hasValue());
        EXPECT_EQ(outcome.answer->value().objectAs<TestEchoResponse>()->text_, "once");
    }
    EXPECT_EQ(serviceDelegate_->requestsRun.load(), 1);
    // A new request with the same content is a new request.
    sendRaw(connection, pf::Array{pf::Value(echo("once"))});
    EXPECT_EQ(serviceDelegate_->requestsRun.load(), 2);
    connection->invalidate();
}

TEST_F(AFXRegularInterprocessAdaptorTest, TerminationAsksEveryClientAndOneThatNeverAnswersConsents) {
    AFXInterprocessTimings timings;
    timings.terminationQuestionLimit = 300ms;
    const auto server = serve(timings);
    const auto first = client();
    const auto second = client();
    ResultRecorder results;
    first->performRequest(echo("a"), nullptr, results.handler());
    second->performRequest(echo("b"), nullptr, results.handler());
    ASSERT_TRUE(results.wait(2));
    ASSERT_EQ(server->streamCount(), 2u);
    // Both adaptors share one delegate here; it answers for both.
    const auto ask = [&] {
        pf::DispatchSemaphore done;
        std::atomic<bool> agreed{false};
        server->prepareForTermination([&](bool answer) {
            agreed = answer;
            done.signal();
        });
        EXPECT_TRUE(done.wait(pf::dispatchTimeAfter(60s)));
        return agreed.load();
    };
    EXPECT_TRUE(ask());
    clientDelegate_->agreesToTermination = false;
    EXPECT_FALSE(ask());
    clientDelegate_->hangsOnTermination = true;
    EXPECT_TRUE(ask());
}

}  // namespace

namespace {

TEST_F(AFXRegularInterprocessAdaptorTest, AServiceThatLostTheReportStreamGetsTheRequestAgainOnAFreshConnection) {
    // A service whose first answer says it no longer knows the client's report stream.
    struct Forgetful : pf::ListenerDelegate {
        bool shouldAcceptNewConnection(pf::Listener&, const pf::Ref<pf::Connection>& connection) override {
            auto exported = std::make_shared<pf::ExportedObject>();
            exported->on(std::string(AFXInterprocessMethod::kEstablishReportingStream), [this](const pf::Array&, pf::Reply reply) {
                ++streams;
                reply(pf::Array{pf::Value(KTValueOrErrorObject::withValue(pf::Value(pf::UUID::random())))});
            });
            exported->on(std::string(AFXInterprocessMethod::kPerformRequest), [this](const pf::Array& arguments, pf::Reply reply) {
                if (performed++ == 0) {
                    const auto lost = pf::Error::make(std::string(AFXDefaultErrorDomain), AFXErrorCodeReportStreamNotRegistered);
                    reply(pf::Array{pf::Value(KTValueOrErrorObject::withError(lost)), pf::Value(0), pf::Value()});
                    return;
                }
                auto response = pf::make<TestEchoResponse>();
                response->text_ = arguments[0].objectAs<TestEchoRequest>()->text_;
                reply(pf::Array{pf::Value(KTValueOrErrorObject::withValue(pf::Value(response))), pf::Value(0), pf::Value()});
            });
            connection->setExportedInterface(AFXInterprocessInterfaceWithRequestClasses(testRequestClasses()));
            connection->setExportedObject(exported);
            connection->resume();
            return true;
        }
        std::atomic<int> streams{0};
        std::atomic<int> performed{0};
    };
    const auto forgetful = std::make_shared<Forgetful>();
    const auto listener = pf::Listener::makeWithServiceName(serviceName_);
    ASSERT_TRUE(listener);
    listener->setDelegate(forgetful);
    listener->resume();

    const auto adaptor = client();
    ResultRecorder results;
    adaptor->performRequest(echo("again"), nullptr, results.handler());
    ASSERT_TRUE(results.wait());
    const auto result = results.results().front();
    ASSERT_TRUE(result.hasValue()) << result.error()->description();
    EXPECT_EQ(std::dynamic_pointer_cast<TestEchoResponse>(result.value())->text_, "again");
    EXPECT_EQ(forgetful->performed.load(), 2);
    EXPECT_EQ(forgetful->streams.load(), 2);  // a fresh connection asked for a fresh stream
    EXPECT_EQ(clientDelegate_->lost.load(), 1);
    listener->invalidate();
}

}  // namespace
