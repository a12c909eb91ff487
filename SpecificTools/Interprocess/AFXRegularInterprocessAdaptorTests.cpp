/*
 * Runs the regular interprocess client and server adaptors end to end inside a RuntimeSandbox,
 * with a real listener under one service name. The fixture makes a server adaptor from the shared
 * TestServiceDelegate and client adaptors from the shared RecordingClientDelegate, and builds echo
 * and counting requests already addressed to that service. Each test then checks the delegates'
 * counters and the server's stream, connection and descriptor counts. Some tests replace the
 * service with a hand-written listener delegate (Silent, Forgetful), or talk to it over a bare
 * pf::Connection through sendRaw, so the service gets calls no client adaptor would send. Timings
 * are shortened through AFXInterprocessTimings so that retries, set-up limits and memories run out
 * while the test waits.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/IPC/Connection.h"
#include "Platform/IPC/IPCError.h"
#include "Platform/IPC/Listener.h"
#include "Platform/IPC/Tests/IPCTestSupport.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "SpecificTools/Interprocess/AFXGlobalServiceID.h"
#include "SpecificTools/Interprocess/AFXInterprocessModel.h"
#include "SpecificTools/Interprocess/AFXRegularInterprocessClientAdaptor.h"
#include "SpecificTools/Interprocess/AFXRegularInterprocessServerAdaptor.h"
#include "SpecificTools/Interprocess/Tests/InterprocessTestSupport.h"
#include "SpecificTools/Interprocess/Tests/TestMessages.h"
#include "Toolkit/Helpers/ValueOrError/KTValueOrErrorObject.h"

namespace {

using namespace afx::test;
using namespace std::chrono_literals;

// Each test gets fresh delegates, so counters such as requestsRun and streamsEstablished start at
// zero. Every server and client a test makes shares those two delegates, which is why two clients
// in one test answer termination alike.
class AFXRegularInterprocessAdaptorTest : public ::testing::Test {
protected:
    // Declared first, so among the fixture's members it is built first and destroyed last.
    RuntimeSandbox sandbox_;
    const std::string serviceName_ = "com.quorix.tests.Adaptors";
    const std::shared_ptr<TestServiceDelegate> serviceDelegate_ = std::make_shared<TestServiceDelegate>();
    const std::shared_ptr<RecordingClientDelegate> clientDelegate_ = std::make_shared<RecordingClientDelegate>();

    // Uses EXPECT rather than ASSERT because gtest's ASSERT can only be used in functions
    // returning void. On failure the error's description is printed and the null Ref is still
    // returned.
    pf::Ref<AFXRegularInterprocessServerAdaptor> serve(AFXInterprocessTimings timings = {}) {
        pf::Ref<pf::Error> error;
        auto server = AFXRegularInterprocessServerAdaptor::make(serviceName_, testRequestClasses(), serviceDelegate_, timings, &error);
        EXPECT_TRUE(server) << (error ? error->description() : "");
        return server;
    }
    // Each call makes a separate adaptor with its own connection, but all of them share
    // clientDelegate_. The tier name matches the one echo and counting put on their requests.
    pf::Ref<AFXRegularInterprocessClientAdaptor> client(AFXInterprocessTimings timings = {}) {
        auto adaptor = AFXRegularInterprocessClientAdaptor::make(serviceName_, "QuorixTests", testRequestClasses(),
                                                                 clientDelegate_, timings);
        EXPECT_TRUE(adaptor);
        return adaptor;
    }
    // Sets the two fields a request needs before it is performed: the requesting tier and a
    // service ID made from serviceName_. CraftedRequests sends one without the service ID to see
    // it refused.
    pf::Ref<TestEchoRequest> echo(std::string text) {
        auto request = pf::make<TestEchoRequest>();
        request->text_ = std::move(text);
        request->setRequestingTierName("QuorixTests");
        request->setServiceID(AFXGlobalServiceID::make(serviceName_));
        return request;
    }
    // Addressed like echo. count_ is the number of TestCountReport reports the tests expect, and
    // the response's total_ is expected to equal it, as with counting(5) giving 5.
    pf::Ref<TestCountRequest> counting(std::int64_t count) {
        auto request = pf::make<TestCountRequest>();
        request->count_ = count;
        request->setRequestingTierName("QuorixTests");
        request->setServiceID(AFXGlobalServiceID::make(serviceName_));
        return request;
    }
};

// Eight requests are issued back to back on one adaptor. The test expects a single connection and
// report stream to carry all of them, as seen in the service's streamsEstablished, the server's
// streamCount and the client's established.
TEST_F(AFXRegularInterprocessAdaptorTest, ConcurrentRequestsShareOneConnectionAndStream) {
    const auto server = serve();
    const auto adaptor = client();
    ResultRecorder results;
    for (int i = 0; i < 8; ++i) adaptor->performRequest(echo("hello " + std::to_string(i)), nullptr, results.handler());
    ASSERT_TRUE(results.wait(8));
    // The texts run from hello 0 to hello 7, so eight answers that each echo their own request
    // give eight distinct entries; a mixed-up or repeated answer would leave fewer.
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

// Twelve requests of 300 reports each run at the same time on one stream. Each Session keeps the
// report indices it saw and how many it had when its response came, so the final checks prove both
// order (index i at position i) and that no report came after its response.
TEST_F(AFXRegularInterprocessAdaptorTest, EveryReportArrivesInOrderBeforeItsResponse) {
    const auto server = serve();
    const auto adaptor = client();
    constexpr int kRequests = 12;
    constexpr std::int64_t kReports = 300;
    // Held by shared_ptr because both handlers capture it and outlive the loop iteration that made
    // it. The mutex guards seen between the report handler and the response handler.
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
        // Equal to kReports only if all 300 reports were in before the response handler ran; a
        // late report would leave it smaller.
        ASSERT_EQ(session->seenAtResponse, static_cast<std::size_t>(kReports));
        for (std::int64_t i = 0; i < kReports; ++i) ASSERT_EQ(session->seen[static_cast<std::size_t>(i)], i);
    }
}

// The client starts before any listener exists. serve comes 300 ms later, inside the 1500 ms retry
// delay, so the test expects the retried connection to reach the service and the request to
// succeed.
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
    // The test expects SystemIntegrityViolated rather than an IPC timeout once both set-up
    // attempts have run out.
    EXPECT_TRUE(result.error()->is(AFXDefaultErrorDomain, AFXErrorCodeSystemIntegrityViolated)) << result.error()->description();
    // With this test's timings, 400 ms limit plus 300 ms delay plus 400 ms limit gives the 1100 ms
    // floor.
    EXPECT_GE(elapsed, 1100ms);  // two set-up limits and the retry delay between them
    std::lock_guard lock(silent->mutex);
    // Two held replies, one per attempt, so the client made no third attempt.
    EXPECT_EQ(silent->held.size(), 2u);
    listener->invalidate();
}

}  // namespace

namespace {

// Another request class the test service does not serve.
class TestUnservedRequest : public AFXInterprocessRequest {
    // Not among testRequestClasses, so only a peer that adds it to its own interface can encode
    // it, while the service's interface does not accept it. Its response class is borrowed from
    // the echo request.
    KT_DECLARE_REFLECTED_CLASS(TestUnservedRequest)

public:
    static const pf::Class& responseClass() { return TestEchoResponse::staticClass(); }
};
KT_DEFINE_REFLECTED_CLASS(TestUnservedRequest, AFXInterprocessRequest)

// Sends `arguments` to the service's perform method over a raw connection; the reply's
// envelope, or the error that ended the call.
struct RawOutcome {
    // Either field may be empty. A call refused before the service sees it leaves answer null and
    // sets callError, while an answered call carries its value or error inside answer.
    pf::Ref<KTValueOrErrorObject> answer;
    pf::Ref<pf::Error> callError;
};

// The descriptor count once it has stayed the same for a moment: connections of earlier
// tests close on their own threads.
std::size_t settledDescriptorCount() {
    // Returns after 30 equal samples in a row taken 10 ms apart, so at least 300 ms without
    // change. rounds caps the wait at 500 samples, about 5 s, after which the last count is
    // returned even if it is still moving.
    std::size_t count = pf::test::openDescriptorCount();
    for (int steady = 0, rounds = 0; steady < 30 && rounds < 500; ++rounds) {
        std::this_thread::sleep_for(10ms);
        const std::size_t now = pf::test::openDescriptorCount();
        // Any change resets the streak to zero, and the new count becomes the one to match.
        steady = now == count ? steady + 1 : 0;
        count = now;
    }
    return count;
}

// The proxy's error handler throws its error away; the outcome takes the error from callSync's out
// parameter instead.
RawOutcome sendRaw(const pf::Ref<pf::Connection>& connection, pf::Array arguments) {
    pf::Ref<pf::Error> error;
    const auto reply = connection->remoteProxy([](pf::Ref<pf::Error>) {})
                           .callSync(AFXInterprocessMethod::kPerformRequest, std::move(arguments), &error);
    RawOutcome outcome;
    outcome.callError = error;
    // Only the first reply element is read. The Forgetful service below replies with two more
    // values after the envelope.
    if (reply && reply->size() > 0) outcome.answer = (*reply)[0].objectAs<KTValueOrErrorObject>();
    return outcome;
}

// Each crafted call must come back with an error, either inside the envelope or as a call error.
// Afterwards no descriptor may be left open and a normal client must still be served.
TEST_F(AFXRegularInterprocessAdaptorTest, CraftedRequestsAreAnsweredWithErrorsAndTheServiceGoesOn) {
    const auto server = serve();
    // Taken after serve and once the count has settled, so the service's own descriptors are in
    // the baseline and only those of the crafted connection could differ.
    const std::size_t descriptorsBefore = settledDescriptorCount();
    {
        // A peer with a looser idea of the interface than the service's.
        const auto connection = pf::Connection::makeWithServiceName(serviceName_);
        // Lists TestUnservedRequest too, so this side will encode it. The service's interface,
        // built from testRequestClasses, does not list it, which is what makes it refuse that
        // call.
        pf::Interface loose = AFXInterprocessInterfaceWithRequestClasses(
            {AFXRequestClassInfo::of<TestEchoRequest>(), AFXRequestClassInfo::of<TestCountRequest>(),
             AFXRequestClassInfo::of<TestUnservedRequest>()});
        connection->setRemoteInterface(loose);
        connection->resume();

        // No setServiceID, so the service answers inside the envelope with MissingObject.
        auto noServiceID = pf::make<TestEchoRequest>();
        const RawOutcome missing = sendRaw(connection, pf::Array{pf::Value(noServiceID)});
        ASSERT_TRUE(missing.answer) << (missing.callError ? missing.callError->description() : "");
        EXPECT_TRUE(missing.answer->error() && missing.answer->error()->is(AFXDefaultErrorDomain, AFXErrorCodeMissingObject));

        // Random stream and session IDs the service never registered. Unlike the quiet echo below,
        // a counting request reports, and the test expects ReportStreamNotRegistered for it.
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

// The same request object is sent three times over one raw connection, so every copy carries the
// same request identity.
TEST_F(AFXRegularInterprocessAdaptorTest, ARequestSentTwiceRunsOnceAndBothCopiesGetTheAnswer) {
    const auto server = serve();
    const auto connection = pf::Connection::makeWithServiceName(serviceName_);
    connection->setRemoteInterface(AFXInterprocessInterfaceWithRequestClasses(testRequestClasses()));
    connection->resume();
    auto request = echo("once");
    // The 300 ms run keeps the first copy busy while the second is sent 100 ms in, so that copy
    // joins the running request. The third is sent after the first returned, so it is answered
    // from the answered-request memory.
    request->delayMilliseconds_ = 300;
    // The second copy arrives while the first runs, the third after it answered.
    std::vector<RawOutcome> outcomes(3);
    // outcomes is sized before the thread starts, and each sender writes only its own element.
    // join comes before any element is read.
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

// What a peer's request identities make the service hold is bounded: resends waiting on one
// request, and requests remembered while they run.
TEST_F(AFXRegularInterprocessAdaptorTest, RequestsInProgressAndTheirResendsAreBounded) {
    // Both limits are set to 2 so that their effects show with a few requests. One limits the
    // distinct running requests remembered, the other limits the copies waiting on one request.
    AFXInterprocessTimings timings;
    timings.requestsInProgressMemory = 2;
    timings.resendsWaitingPerRequest = 2;
    const auto server = serve(timings);
    const auto connection = pf::Connection::makeWithServiceName(serviceName_);
    connection->setRemoteInterface(
        AFXInterprocessInterfaceWithRequestClasses(testRequestClasses()));
    connection->resume();
    const auto slow = [&](std::string text) {
        auto request = echo(std::move(text));
        request->delayMilliseconds_ = 300;
        return request;
    };
    // Sends every request of `requests` in order; the outcomes: answers' texts, or error codes.
    const auto sendAll = [&](const std::vector<pf::Ref<TestEchoRequest>>& requests) {
        std::vector<pf::test::CallRecorder> recorders(requests.size());
        for (std::size_t i = 0; i < requests.size(); ++i) {
            connection->remoteProxy(recorders[i].errorHandler())
                .call(AFXInterprocessMethod::kPerformRequest, pf::Array{pf::Value(requests[i])},
                      recorders[i].replyHandler());
        }
        std::vector<std::string> outcomes;
        for (auto& recorder : recorders) {
            EXPECT_TRUE(recorder.wait());
            // An IPC-level error, such as NoReply, is shown as its code so it can be compared with
            // noReply. An envelope without a value shows as no value.
            if (!recorder.errors().empty()) {
                outcomes.push_back("error " + std::to_string(recorder.errors()[0]->code()));
            } else {
                const auto answer = recorder.replies().at(0)[0].objectAs<KTValueOrErrorObject>();
                outcomes.push_back(answer && answer->hasValue()
                                       ? answer->value().objectAs<TestEchoResponse>()->text_
                                       : "no value");
            }
        }
        return outcomes;
    };
    const std::string noReply =
        "error " + std::to_string(static_cast<int>(pf::IPCErrorCode::NoReply));

    // Four copies of one request while it runs: the two newest wait for its answer.
    const auto resent = slow("resent");
    // Copies 1 and 2 fill the two waiting places. Copy 3 pushes out copy 1 and copy 4 pushes out
    // copy 2, and each copy pushed out ends with NoReply. One run answers copies 3 and 4.
    EXPECT_EQ(sendAll({resent, resent, resent, resent}),
              (std::vector<std::string>{noReply, noReply, "resent", "resent"}));
    EXPECT_EQ(serviceDelegate_->requestsRun.load(), 1);

    // Two requests are remembered while they run; a third still runs, but its resend runs again.
    const auto first = slow("first"), second = slow("second"), third = slow("third");
    // first and second fill the two places of the in-progress memory, and third runs without being
    // remembered. So third's resend runs again, while first's resend joins the running first.
    // Runs: 1 earlier, plus first, second, third and third again, gives 5.
    EXPECT_EQ(sendAll({first, second, third, third, first}),
              (std::vector<std::string>{"first", "second", "third", "third", "first"}));
    EXPECT_EQ(serviceDelegate_->requestsRun.load(), 1 + 4);
    connection->invalidate();
}

// Two clients hold one stream each. prepareForTermination asks both through the shared
// clientDelegate_, and the test reads the single combined answer three times.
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
    // agreesToTermination stays false, yet the answer is expected to be true. A client that stays
    // silent past terminationQuestionLimit (300 ms here) is taken as consenting, whatever it would
    // have answered.
    clientDelegate_->hangsOnTermination = true;
    EXPECT_TRUE(ask());
}

}  // namespace

namespace {

// Forgetful answers the first perform with ReportStreamNotRegistered. The test expects the client
// to record one lost connection, then make a fresh connection and stream and send again, so the
// service sees two performs and two stream grants.
TEST_F(AFXRegularInterprocessAdaptorTest, AServiceThatLostTheReportStreamGetsTheRequestAgainOnAFreshConnection) {
    // A service whose first answer says it no longer knows the client's report stream.
    struct Forgetful : pf::ListenerDelegate {
        bool shouldAcceptNewConnection(pf::Listener&, const pf::Ref<pf::Connection>& connection) override {
            auto exported = std::make_shared<pf::ExportedObject>();
            exported->on(std::string(AFXInterprocessMethod::kEstablishReportingStream), [this](const pf::Array&, pf::Reply reply) {
                ++streams;
                // Grants every stream with a new random ID, wrapped in a value envelope.
                reply(pf::Array{pf::Value(KTValueOrErrorObject::withValue(pf::Value(pf::UUID::random())))});
            });
            exported->on(std::string(AFXInterprocessMethod::kPerformRequest), [this](const pf::Array& arguments, pf::Reply reply) {
                // performed++ returns the old value, so only the very first call, on any
                // connection, gets the error.
                if (performed++ == 0) {
                    const auto lost = pf::Error::make(std::string(AFXDefaultErrorDomain), AFXErrorCodeReportStreamNotRegistered);
                    // Three reply values: the envelope, then 0 and an empty value.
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

namespace {

// Polls `condition` for up to ten seconds.
template <class Condition>
bool waitUntil(Condition condition) {
    // 2000 polls 5 ms apart make the ten seconds. The condition is checked once more after the
    // last sleep, so a change during that sleep still counts.
    for (int i = 0; i < 2000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

// Used by counting requests whose reports the test does not look at.
const AFXInterprocessRequest::ReportHandler ignoreReports =
    [](const pf::Ref<AFXBaseMutableModelObject>&) {};

// Timings under which the service grants the first stream only after the client gave up on
// it: the client's set-up ends at 500 ms, the late grant comes at 800 ms, the second attempt
// at about 1000 ms is granted at once.
AFXInterprocessTimings lateGrantTimings() {
    AFXInterprocessTimings timings;
    timings.reportStreamSetupLimit = 500ms;
    timings.connectionRetryDelay = 500ms;
    return timings;
}
void grantTheFirstStreamLate(TestServiceDelegate& service) {
    // late starts at 1, so fetch_sub returns 1 on the first grant, which sleeps 800 ms. Every
    // later grant sees 0 or less and passes at once. The counter is held by shared_ptr so every
    // copy of the lambda shares it, and only the first grant of the whole test is late.
    service.beforeEachGrant = [late = std::make_shared<std::atomic<int>>(1)] {
        if (late->fetch_sub(1) > 0)
            std::this_thread::sleep_for(800ms);
    };
}

// After a first counting request has made a stream, the server closes that stream while the
// client's connection stays. The next counting request is expected to succeed on a new stream with
// its five reports, one extra run, and one loss recorded by the client.
TEST_F(AFXRegularInterprocessAdaptorTest,
       AReportStreamLostWhileItsConnectionLivesIsMadeAnewAndTheResendRuns) {
    const auto server = serve();
    const auto adaptor = client();
    ResultRecorder results;
    adaptor->performRequest(counting(2), ignoreReports, results.handler());
    ASSERT_TRUE(results.wait());
    ASSERT_EQ(serviceDelegate_->streamIDs().size(), 1u);
    // The service loses its report connection to the client; the client's connection lives on.
    server->closeReportStream(serviceDelegate_->streamIDs().front());
    ASSERT_TRUE(waitUntil([&] { return server->streamCount() == 0; }));
    const int runBefore = serviceDelegate_->requestsRun.load();

    // Answered with -401051 at first, which the service does not remember: the resend on a
    // fresh connection and stream is run, and its reports arrive.
    const auto reports = std::make_shared<std::atomic<int>>(0);
    adaptor->performRequest(
        counting(5), [reports](const pf::Ref<AFXBaseMutableModelObject>&) { ++*reports; },
        results.handler());
    ASSERT_TRUE(results.wait());
    const auto result = results.results().back();
    ASSERT_TRUE(result.hasValue()) << result.error()->description();
    EXPECT_EQ(std::dynamic_pointer_cast<TestCountResponse>(result.value())->total_, 5);
    EXPECT_EQ(reports->load(), 5);
    EXPECT_EQ(serviceDelegate_->requestsRun.load(), runBefore + 1);
    EXPECT_EQ(serviceDelegate_->streamsEstablished.load(), 2);
    EXPECT_TRUE(waitUntil([&] { return clientDelegate_->lost.load() == 1; }));
}

// The client also knows TestUnservedRequest. The test expects the service's listener to refuse
// that call with MessageRefused exactly once, with no resend and no dropped connection, as the
// unchanged streamsEstablished and lost show.
TEST_F(AFXRegularInterprocessAdaptorTest, ARefusedRequestIsSentOnceAndItsConnectionStays) {
    const auto server = serve();
    // A client that knows a request class the service does not serve (a newer client).
    AFXRequestClasses wider = testRequestClasses();
    wider.push_back(AFXRequestClassInfo::of<TestUnservedRequest>());
    const auto adaptor = AFXRegularInterprocessClientAdaptor::make(serviceName_, "QuorixTests",
                                                                   wider, clientDelegate_);
    ResultRecorder results;
    adaptor->performRequest(echo("before"), nullptr, results.handler());
    ASSERT_TRUE(results.wait());

    auto unserved = pf::make<TestUnservedRequest>();
    unserved->setRequestingTierName("QuorixTests");
    unserved->setServiceID(AFXGlobalServiceID::make(serviceName_));
    adaptor->performRequest(unserved, nullptr, results.handler());
    ASSERT_TRUE(results.wait());
    const auto refused = results.results().back();
    ASSERT_FALSE(refused.hasValue());
    EXPECT_TRUE(pf::isIPCError(refused.error(), pf::IPCErrorCode::MessageRefused))
        << refused.error()->description();
    // A count of 1 means the client did not send the refused call again.
    EXPECT_EQ(server->listener()->refusedCallCount(), 1u);

    // Nothing was wrong with the connection or its stream: they serve on.
    adaptor->performRequest(echo("after"), nullptr, results.handler());
    ASSERT_TRUE(results.wait());
    ASSERT_TRUE(results.results().back().hasValue());
    EXPECT_EQ(serviceDelegate_->streamsEstablished.load(), 1);
    EXPECT_EQ(clientDelegate_->lost.load(), 0);
}

// The first grant comes late, so the first connection's stream is granted after the client gave up
// on it. That stream must be lost on both sides, and the descriptor counts must match those of a
// client whose connection never dropped.
TEST_F(AFXRegularInterprocessAdaptorTest,
       AConnectionDroppedAndMadeAgainLeavesNoReportStreamBehind) {
    grantTheFirstStreamLate(*serviceDelegate_);
    const auto server = serve();
    const std::size_t serverAlone = settledDescriptorCount();
    std::size_t afterADrop = 0;
    {
        const auto adaptor = client(lateGrantTimings());
        ResultRecorder results;
        adaptor->performRequest(counting(3), ignoreReports, results.handler());
        ASSERT_TRUE(results.wait());
        ASSERT_TRUE(results.results().front().hasValue())
            << results.results().front().error()->description();
        // The stream granted late went with the connection given up on, on both sides.
        EXPECT_TRUE(waitUntil([&] { return serviceDelegate_->streamsLost.load() == 1; }));
        EXPECT_EQ(server->streamCount(), 1u);
        EXPECT_EQ(server->listener()->openConnectionCount(), 1u);
        afterADrop = settledDescriptorCount();
    }
    // Once the adaptor is gone, everything it opened is closed again.
    EXPECT_EQ(settledDescriptorCount(), serverAlone);
    {
        // A client whose connection never dropped holds exactly as much.
        const auto adaptor = client(lateGrantTimings());
        ResultRecorder results;
        adaptor->performRequest(counting(3), ignoreReports, results.handler());
        ASSERT_TRUE(results.wait());
        ASSERT_TRUE(results.results().front().hasValue());
        EXPECT_EQ(settledDescriptorCount(), afterADrop);
    }
    EXPECT_EQ(settledDescriptorCount(), serverAlone);
}

TEST_F(AFXRegularInterprocessAdaptorTest, TheAnswerMemoryIsBoundedInBytes) {
    AFXInterprocessTimings timings;
    // With a 64 KiB budget, one 40 KiB answer fits but two (about 80 KiB) do not, so storing
    // second forgets first. A 100 KiB answer is over the whole budget, so it is never stored and
    // pushes nothing out, and first stays remembered through the last step.
    timings.answeredRequestMemoryBytes = 64 * 1024;
    const auto server = serve(timings);
    const auto connection = pf::Connection::makeWithServiceName(serviceName_);
    connection->setRemoteInterface(
        AFXInterprocessInterfaceWithRequestClasses(testRequestClasses()));
    connection->resume();
    const auto first = echo(std::string(40 * 1024, 'a'));
    const auto second = echo(std::string(40 * 1024, 'b'));
    const auto huge = echo(std::string(100 * 1024, 'c'));  // larger than the whole budget
    // runsAfter is the requestsRun total expected after the step. A remembered answer leaves it
    // unchanged, and a run adds one.
    struct Step {
        const char* what;
        pf::Ref<TestEchoRequest> request;
        int runsAfter;
    };
    const std::vector<Step> steps = {
        {"first", first, 1},
        {"second, which makes the first one go", second, 2},
        {"second again: remembered", second, 2},
        {"first again: forgotten, so run again", first, 3},
        {"an answer over the budget", huge, 4},
        {"which is not remembered", huge, 5},
        {"and did not make the first one go", first, 5},
    };
    for (const Step& step : steps) {
        const RawOutcome outcome = sendRaw(connection, pf::Array{pf::Value(step.request)});
        ASSERT_TRUE(outcome.answer && outcome.answer->hasValue()) << step.what;
        EXPECT_EQ(outcome.answer->value().objectAs<TestEchoResponse>()->text_, step.request->text_)
            << step.what;
        EXPECT_EQ(serviceDelegate_->requestsRun.load(), step.runsAfter) << step.what;
    }
    connection->invalidate();
}

// The adaptor is destroyed while the service holds its stream grant. Both of its requests must
// still be answered with errors, and once the grant is released the stream is lost and no
// descriptor is left.
TEST_F(AFXRegularInterprocessAdaptorTest,
       AnAdaptorThatGoesWhileItsConnectionIsMadeStillAnswersItsRequests) {
    // The service holds the stream grants while `gated`, until the test lets them through.
    struct Gate {
        std::atomic<bool> gated{true};
        pf::DispatchSemaphore entered, open;
    };
    const auto gate = std::make_shared<Gate>();
    // Its destructor opens the gate on every way out of the test, a failed ASSERT included, so a
    // held grant does not wait out its 60 s.
    struct Opener {
        std::shared_ptr<Gate> gate;
        ~Opener() {
            gate->gated = false;
            gate->open.signal();
        }
    } const opener{gate};
    serviceDelegate_->beforeEachGrant = [gate] {
        if (!gate->gated)
            return;
        gate->entered.signal();
        gate->open.wait(pf::dispatchTimeAfter(60s));
    };
    const auto server = serve();
    const std::size_t serverAlone = settledDescriptorCount();
    ResultRecorder results;
    {
        const auto adaptor = client();
        adaptor->performRequest(echo("orphan"), nullptr, results.handler());
        adaptor->performRequest(counting(3), ignoreReports, results.handler());
        // Waiting for entered makes sure the grant is under way when the adaptor's scope ends.
        ASSERT_TRUE(gate->entered.wait(pf::dispatchTimeAfter(60s)));
    }  // gone while the stream of its connection is being granted
    // Both answers must come within 10 s while the grant is still held, and both are expected to
    // be errors.
    ASSERT_TRUE(results.wait(2, 10s)) << "a request of the adaptor that went was never answered";
    for (const auto& result : results.results())
        EXPECT_FALSE(result.hasValue());
    gate->gated = false;
    gate->open.signal();
    EXPECT_TRUE(waitUntil([&] { return serviceDelegate_->streamsLost.load() == 1; }));
    EXPECT_EQ(settledDescriptorCount(), serverAlone);

    // Gone at once after handing a request over, whatever point its fetch had reached.
    for (int i = 0; i < 5; ++i) {
        ResultRecorder quick;
        client()->performRequest(echo("quick"), nullptr, quick.handler());
        EXPECT_TRUE(quick.wait(1, 10s)) << "round " << i;
    }
    EXPECT_EQ(settledDescriptorCount(), serverAlone);
}

// The late first grant leaves two streams: one granted to the connection the client gave up on,
// and the retry's. A request whose report never arrives holds its answer, and the test expects
// only the end of that answer's own stream to release it.
TEST_F(AFXRegularInterprocessAdaptorTest,
       AReportConnectionThatEndsReleasesOnlyTheAnswersOfItsOwnStream) {
    grantTheFirstStreamLate(*serviceDelegate_);
    const auto server = serve();
    AFXInterprocessTimings timings = lateGrantTimings();
    // Long enough that, within the test, only the end of a stream and never this limit can release
    // the answer.
    timings.announcedReportsLimit = 60s;
    const auto adaptor = client(timings);
    // A request whose answer waits for a report that never arrives.
    auto waiting = counting(1);
    waiting->undeliverableReports_ = true;
    ResultRecorder results;
    adaptor->performRequest(waiting, ignoreReports, results.handler());
    ASSERT_TRUE(waitUntil([&] { return serviceDelegate_->requestsRun.load() == 1; }));
    EXPECT_FALSE(results.wait(1, 300ms)) << "the answer did not wait for its report";
    const auto streams = serviceDelegate_->streamIDs();
    // In grant order, streams[0] is the late grant to the connection given up on and streams[1] is
    // the retry's.
    ASSERT_EQ(streams.size(), 2u);

    // The stream granted late, to the connection given up on, ends (if it is still there).
    server->closeReportStream(streams[0]);
    EXPECT_FALSE(results.wait(1, 500ms)) << "another stream's end released the answer";
    // The answer's own stream ends: its reports will not come, and the answer goes out.
    server->closeReportStream(streams[1]);
    ASSERT_TRUE(results.wait(1, 10s));
    const auto result = results.results().front();
    ASSERT_TRUE(result.hasValue()) << result.error()->description();
    EXPECT_EQ(std::dynamic_pointer_cast<TestCountResponse>(result.value())->total_, 1);
}

}  // namespace
