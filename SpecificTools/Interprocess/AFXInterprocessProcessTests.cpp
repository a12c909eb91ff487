// The messaging layer between real processes: the test service program serves, or many of
// its copies send.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/IPC/Endpoint.h"
#include "Platform/IPC/IPCError.h"
#include "Platform/IPC/Listener.h"
#include "Platform/IPC/Tests/PartialFrames.h"
#include "Platform/IPC/Tests/PeerProcess.h"
#include "Platform/IPC/Tests/ProcessUsage.h"
#include "SpecificTools/Interprocess/AFXGlobalServiceID.h"
#include "SpecificTools/Interprocess/AFXInterprocessModel.h"
#include "SpecificTools/Interprocess/AFXRegularInterprocessClientAdaptor.h"
#include "SpecificTools/Interprocess/Tests/InterprocessTestSupport.h"
#include "SpecificTools/Interprocess/Tests/TestMessages.h"
#include "Toolkit/Helpers/ValueOrError/KTValueOrErrorObject.h"

namespace {

using namespace afx::test;
using namespace std::chrono_literals;
using pf::test::PeerProcess;

// Each test starts the test service program under serviceName_ and talks to it through an adaptor.
// clientDelegate_ is shared with the adaptors.
class AFXInterprocessProcessTest : public ::testing::Test {
protected:
    RuntimeSandbox sandbox_;
    const std::string serviceName_ = "com.quorix.tests.Processes";
    const std::shared_ptr<RecordingClientDelegate> clientDelegate_ = std::make_shared<RecordingClientDelegate>();

    // Blocks until the child prints "ready", so no connection races the service's listener
    // start-up.
    std::unique_ptr<PeerProcess> startService() {
        auto service = std::make_unique<PeerProcess>(QX_INTERPROCESS_TEST_SERVICE, std::vector<std::string>{"serve", serviceName_});
        EXPECT_EQ(service->readLine(), "ready");
        return service;
    }
    // The delay keeps the request in flight for that long in the service. The tests below use this
    // to kill the service while the request is still open.
    pf::Ref<TestEchoRequest> echo(std::string text, std::int64_t delayMilliseconds = 0) {
        auto request = pf::make<TestEchoRequest>();
        request->text_ = std::move(text);
        request->delayMilliseconds_ = delayMilliseconds;
        request->setRequestingTierName("QuorixTests");
        request->setServiceID(AFXGlobalServiceID::make(serviceName_));
        return request;
    }
    // An error becomes text here, so a failed EXPECT_EQ shows the error's description instead of
    // crashing on a missing value.
    std::string textOf(const AFXInterprocessRequest::Result& result) {
        if (!result.hasValue()) return "error: " + result.error()->description();
        return std::dynamic_pointer_cast<TestEchoResponse>(result.value())->text_;
    }
};

// The 5000 ms request is still open when the service is killed 500 ms later. The restart happens
// within the 2 s retry delay, so the client's resend reaches the new service, which answers
// "survivor".
TEST_F(AFXInterprocessProcessTest, AServiceKilledMidRequestGetsTheRequestOnceMoreWhenItIsBack) {
    auto service = startService();
    AFXInterprocessTimings timings;
    timings.connectionRetryDelay = 2s;
    const auto adaptor = AFXRegularInterprocessClientAdaptor::make(serviceName_, "QuorixTests", testRequestClasses(),
                                                                   clientDelegate_, timings);
    ResultRecorder results;
    // The warm-up makes sure the connection already exists, so the kill below lands in the middle
    // of a request and not during connection set-up.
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

// The service is killed and not restarted. With a 300 ms retry delay the retries fail, and the
// handler must still be called once, with an error.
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

// Twenty copies of the test program run at once against one service, as clients. Each copy must
// print exactly "ok 500".
TEST_F(AFXInterprocessProcessTest, TwentyClientProcessesLoseNoReportAndNoResponse) {
    const auto service = startService();
    constexpr int kClients = 20;
    std::vector<std::unique_ptr<PeerProcess>> clients;
    for (int i = 0; i < kClients; ++i)
        clients.push_back(std::make_unique<PeerProcess>(QX_INTERPROCESS_TEST_SERVICE,
                                                        std::vector<std::string>{"client", serviceName_, "500", "3"}));
    for (auto& client : clients) EXPECT_EQ(client->readLine(), "ok 500");
}

// Takes the report streams a service opens to this process and keeps them open.
struct StreamSink : pf::ListenerDelegate {
    std::mutex mutex;
    std::vector<pf::Ref<pf::Connection>> streams;

    bool shouldAcceptNewConnection(pf::Listener&,
                                   const pf::Ref<pf::Connection>& connection) override {
        connection->setExportedInterface(
            AFXReportsStreamInterfaceWithRequestClasses(testRequestClasses()));
        connection->setExportedObject(std::make_shared<pf::ExportedObject>());
        connection->resume();
        std::lock_guard lock(mutex);
        streams.push_back(connection);
        return true;
    }
};

// Clients asking for many report streams get a bounded number each, which cost the service no
// thread each, and a client that behaves is answered meanwhile.
TEST_F(AFXInterprocessProcessTest, AFloodOfReportStreamsStaysWithinTheServiceCaps) {
    // The service's thread and descriptor counts are taken after one answered request, as the
    // baseline for the flood.
    const auto service = startService();
    const auto adaptor = AFXRegularInterprocessClientAdaptor::make(
        serviceName_, "QuorixTests", testRequestClasses(), clientDelegate_);
    ResultRecorder results;
    adaptor->performRequest(echo("before"), nullptr, results.handler());
    ASSERT_TRUE(results.wait());
    ASSERT_EQ(textOf(results.results().back()), "before");
    const auto before = pf::test::ProcessUsage::of(service->pid());

    pf::Ref<pf::Error> error;
    // An anonymous listener whose endpoint is passed to every establish call, so the service opens
    // its streams back to this sink.
    const auto listener = pf::Listener::makeAnonymous(&error);
    ASSERT_TRUE(listener) << error->description();
    const auto sink = std::make_shared<StreamSink>();
    listener->setDelegate(sink);
    listener->resume();
    constexpr std::size_t kFlooders = 3, kAsked = 100,
                          kCap = AFXInterprocessTimings{}.reportStreamsPerConnection;
    std::vector<pf::Ref<pf::Connection>> flooders;
    std::size_t granted = 0, refused = 0;
    for (std::size_t c = 0; c < kFlooders; ++c) {
        const auto connection = pf::Connection::makeWithServiceName(serviceName_);
        connection->setRemoteInterface(
            AFXInterprocessInterfaceWithRequestClasses(testRequestClasses()));
        connection->resume();
        flooders.push_back(connection);
        for (std::size_t i = 0; i < kAsked; ++i) {
            // These calls go straight through the raw proxy, bypassing the adaptor. Per
            // connection, the first kCap calls get a stream and the remaining 100 - kCap get
            // TooManyConnections. With 3 connections that totals 3·kCap granted and 3·(100 - kCap)
            // refused.
            const auto reply = connection->remoteProxy().callSync(
                AFXInterprocessMethod::kEstablishReportingStream,
                pf::Array{"Flood", pf::Value(listener->endpoint())}, &error);
            ASSERT_TRUE(reply) << error->description();
            // The first reply value is the envelope holding either the stream's UUID or the error.
            const auto answer = (*reply)[0].objectAs<KTValueOrErrorObject>();
            ASSERT_TRUE(answer);
            if (answer->hasValue())
                ++granted;
            else if (pf::isIPCError(answer->error(), pf::IPCErrorCode::TooManyConnections))
                ++refused;
        }
    }
    EXPECT_EQ(granted, kFlooders * kCap);
    EXPECT_EQ(refused, kFlooders * (kAsked - kCap));

    adaptor->performRequest(echo("during"), nullptr, results.handler());
    ASSERT_TRUE(results.wait());
    EXPECT_EQ(textOf(results.results().back()), "during");
    const auto during = pf::test::ProcessUsage::of(service->pid());
    // Streams must cost no thread each, so the thread count may grow by only a small fixed amount.
    EXPECT_LE(during.threads, before.threads + 8);
    // One descriptor a flooding connection and one a stream, nothing more.
    EXPECT_LE(during.descriptors,
              before.descriptors + static_cast<long>(kFlooders * (1 + kCap)) + 2);

    // The streams end with the connections they were asked for on: nothing stays behind.
    for (const auto& connection : flooders)
        connection->invalidate();
    // Waits up to 500 × 10 ms, which is 5 s, for the service to close the streams of the
    // invalidated connections.
    for (int i = 0;
         i < 500 && pf::test::ProcessUsage::of(service->pid()).descriptors > before.descriptors;
         ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(pf::test::ProcessUsage::of(service->pid()).descriptors, before.descriptors);
    // The sink's side of the streams is closed too, under the lock, because the sink's vector may
    // still be written.
    listener->invalidate();
    std::lock_guard lock(sink->mutex);
    for (const auto& stream : sink->streams)
        stream->invalidate();
}

// An endpoint whose connections this test takes as plain sockets.
class RawEndpoint {
public:
    // One end of the socket pair stays here as the rendezvous and the other end becomes the
    // endpoint. accept then expects each connection to arrive as a one-byte message carrying one
    // descriptor.
    RawEndpoint() {
        int pair[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
        rendezvous_.reset(pair[0]);
        endpoint_ = pf::Endpoint::make(pf::FileDescriptor(pair[1]));
    }
    const pf::Ref<pf::Endpoint>& endpoint() const { return endpoint_; }
    // The socket of the next connection made to the endpoint (invalid when none came in time).
    pf::FileDescriptor accept() {
        // Waits at most 10 s for a connection.
        pollfd poller{rendezvous_.get(), POLLIN, 0};
        if (::poll(&poller, 1, 10'000) != 1)
            return {};
        char request;
        iovec part{&request, 1};
        // Room for exactly one descriptor in the control data, aligned as cmsghdr requires.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        // MSG_CMSG_CLOEXEC keeps the received socket out of later child processes. Anything other
        // than one byte with a control header yields an invalid descriptor.
        if (::recvmsg(rendezvous_.get(), &message, MSG_CMSG_CLOEXEC) != 1 ||
            CMSG_FIRSTHDR(&message) == nullptr)
            return {};
        int fd;
        // memcpy is used because CMSG_DATA need not be aligned for int.
        std::memcpy(&fd, CMSG_DATA(CMSG_FIRSTHDR(&message)), sizeof fd);
        return pf::FileDescriptor(fd);
    }

private:
    pf::FileDescriptor rendezvous_;
    pf::Ref<pf::Endpoint> endpoint_;
};

// A client that sends unfinished large frames back over its report streams makes the service
// hold no more than its listener's budget for unfinished frames.
TEST_F(AFXInterprocessProcessTest, UnfinishedFramesOnReportStreamsShareTheServiceBudget) {
    std::unique_ptr<PeerProcess> service;
    {
        pf::test::ChildrenFreeAtOnce freeAtOnce;
        service = startService();
    }
    const auto adaptor = AFXRegularInterprocessClientAdaptor::make(
        serviceName_, "QuorixTests", testRequestClasses(), clientDelegate_);
    ResultRecorder results;
    adaptor->performRequest(echo("before"), nullptr, results.handler());
    ASSERT_TRUE(results.wait());
    const auto before = pf::test::ProcessUsage::of(service->pid());

    const auto connection = pf::Connection::makeWithServiceName(serviceName_);
    connection->setRemoteInterface(
        AFXInterprocessInterfaceWithRequestClasses(testRequestClasses()));
    connection->resume();
    constexpr int kStreams = 16;
    // 14u << 20 is 14 MiB per frame, so the 16 streams send 224 MiB in total.
    constexpr std::size_t kFloodBytes = 14u << 20;
    std::vector<pf::FileDescriptor> streams;
    int dropped = 0;
    for (int i = 0; i < kStreams; ++i) {
        RawEndpoint endpoint;
        pf::Ref<pf::Error> error;
        // Each stream is asked for with a new raw endpoint. The socket the service connects back
        // on is then written to directly, bypassing the framing layer.
        const auto reply = connection->remoteProxy().callSync(
            AFXInterprocessMethod::kEstablishReportingStream,
            pf::Array{"Flood", pf::Value(endpoint.endpoint())}, &error);
        ASSERT_TRUE(reply) << error->description();
        streams.push_back(endpoint.accept());
        ASSERT_TRUE(streams.back());
        // Counts the streams for which the helper reports that the service dropped the partial
        // frame.
        dropped += pf::test::sendPartOfALargeFrame(streams.back().get(), kFloodBytes) ? 1 : 0;
    }
    adaptor->performRequest(echo("during"), nullptr, results.handler());
    ASSERT_TRUE(results.wait());
    EXPECT_EQ(textOf(results.results().back()), "during");
    const auto during = pf::test::ProcessUsage::of(service->pid());

    // At least 11 of the 16 streams must be dropped.
    EXPECT_GE(dropped, kStreams - 5) << "the listener's budget holds four such frames";
    // Growth in resident memory must stay under 128 MiB, well below the 224 MiB sent. This is
    // checked only where resident memory is meaningful.
    if (pf::test::kResidentMemoryIsMeaningful) {
        EXPECT_LT(during.residentKiB - before.residentKiB, 128 * 1024)
            << "the streams sent " << kStreams * (kFloodBytes >> 20) << " MiB";
    }
    connection->invalidate();
}

}  // namespace
