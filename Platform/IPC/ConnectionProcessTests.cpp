// Connections between real processes: this test process and the peer program (Tests/IpcPeer.cpp).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/IPC/Connection.h"
#include "Platform/IPC/FileDescriptor.h"
#include "Platform/IPC/Frame.h"
#include "Platform/IPC/RuntimeDirectory.h"
#include "Platform/IPC/Tests/IPCTestSupport.h"
#include "Platform/IPC/Tests/PartialFrames.h"
#include "Platform/IPC/Tests/PeerProcess.h"
#include "Platform/IPC/Tests/ProcessUsage.h"

namespace pf::test {
namespace {

class ConnectionProcessTest : public ServiceTest {
protected:
    // Starts the peer serving `name` and returns it once it listens.
    std::unique_ptr<PeerProcess> startPeerService(const std::string& name) {
        // Starts the peer program with the serve command and blocks until it prints its ready
        // line.
        auto peer = std::make_unique<PeerProcess>(std::vector<std::string>{"serve", name});
        const std::string ready = peer->waitFor("ready");
        // The ready line must carry the peer's own pid. On a mismatch a failure is recorded, but
        // the peer is still returned.
        EXPECT_EQ(ready, "ready " + std::to_string(peer->pid()));
        return peer;
    }
};

// One client connection outlives its service: a call in flight when the peer is killed ends with
// Interrupted, calls fail with ServiceUnavailable while nothing listens, and the first call after
// a restart reaches the new process.
TEST_F(ConnectionProcessTest, TheSameConnectionOutlivesAServiceThatIsKilledAndRestarted) {
    auto service = startPeerService("test.process.restart");
    auto client = connect("test.process.restart");
    HandlerCount interruptions, invalidations;
    client->setInterruptionHandler(interruptions.handler());
    client->setInvalidationHandler(invalidations.handler());

    Ref<Error> error;
    // kProcessID answers with the serving process's pid, which ties the reply to this peer and not
    // to some other process.
    auto pid = client->remoteProxy().callSync(kProcessID, {}, &error);
    ASSERT_TRUE(pid) << describe(error);
    EXPECT_EQ((*pid)[0], Value(static_cast<std::int64_t>(service->pid())));

    // Killed in the middle of a call: the call ends through the error handler, then the
    // connection reports the interruption.
    CallRecorder recorder;
    client->remoteProxy(recorder.errorHandler()).call(kHang, {1}, recorder.replyHandler());
    // The hanging line shows the call reached its handler before the kill, so the failure comes
    // from the lost process and not from a failed send.
    ASSERT_EQ(service->waitFor("hanging"), "hanging");
    service->kill();
    service->wait();
    ASSERT_TRUE(recorder.wait());
    ASSERT_EQ(recorder.errors().size(), 1u);
    EXPECT_TRUE(recorder.replies().empty());
    EXPECT_EQ(codeOf(recorder.errors()[0]), code(IPCErrorCode::Interrupted)) << describe(recorder.errors()[0]);
    ASSERT_TRUE(interruptions.wait());

    // With no listener on the name, the call fails at once with ServiceUnavailable rather than
    // Invalidated.
    EXPECT_FALSE(client->remoteProxy().callSync(kEcho, {"nobody there"}, &error));
    EXPECT_EQ(codeOf(error), code(IPCErrorCode::ServiceUnavailable)) << describe(error);

    // Same name, same client object: no new connection is made, so the existing one must reach the
    // restarted peer by name.
    auto restarted = startPeerService("test.process.restart");
    pid = client->remoteProxy().callSync(kProcessID, {}, &error);
    ASSERT_TRUE(pid) << describe(error);
    EXPECT_EQ((*pid)[0], Value(static_cast<std::int64_t>(restarted->pid())));
    // One kill produces exactly one interruption and no invalidation.
    EXPECT_EQ(interruptions.count(), 1);
    EXPECT_EQ(invalidations.count(), 0);
}

// The peer service is handed an anonymous endpoint in a call, connects back to it and pings. The
// callback must carry the peer's pid. A strict echo of a number is then refused by the peer with
// MessageRefused.
TEST_F(ConnectionProcessTest, AServiceCallsBackOnAnEndpointItWasHandedAndRefusesDisallowedClasses) {
    auto service = startPeerService("test.process.endpoint");
    auto client = connect("test.process.endpoint");
    Ref<Error> error;
    auto callbacks = Listener::makeAnonymous(&error);
    ASSERT_TRUE(callbacks) << describe(error);
    struct Pong : ListenerDelegate {
        std::atomic<pid_t> peer{0};
        bool shouldAcceptNewConnection(Listener&, const Ref<Connection>& connection) override {
            auto object = std::make_shared<ExportedObject>();
            object->on(kPing, [](const Array& arguments, Reply reply) { reply({"pong:" + *arguments[0].string()}); });
            connection->setExportedInterface(callbackInterface());
            connection->setExportedObject(object);
            peer = connection->peerCredentials()->pid;  // before resume(): the ping may be answered at once
            connection->resume();
            return true;
        }
    };
    auto pong = std::make_shared<Pong>();
    callbacks->setDelegate(pong);
    callbacks->resume();
    // The reply holds the pong that the peer got from this process, so a good reply proves a round
    // trip in both directions.
    const auto reply = client->remoteProxy().callSync(kCallBack, {"hi", callbacks->endpoint()}, &error);
    ASSERT_TRUE(reply) << describe(error);
    EXPECT_EQ((*reply)[0], Value("pong:hi"));
    EXPECT_EQ(pong->peer.load(), service->pid()) << "the callback came from the service's process";

    CallRecorder recorder;
    // 42 is of a class the strict echo refuses; the refusal is made in the peer and comes back
    // here as an error.
    client->remoteProxy(recorder.errorHandler()).call(kStrictEcho, {42}, recorder.replyHandler());
    ASSERT_TRUE(recorder.wait());
    ASSERT_EQ(recorder.errors().size(), 1u);
    EXPECT_EQ(codeOf(recorder.errors()[0]), code(IPCErrorCode::MessageRefused)) << describe(recorder.errors()[0]);
    callbacks->invalidate();
}

// 50 client processes × 1000 calls = 50,000 echoes must all reach the in-process service, each
// client through one accepted connection.
TEST_F(ConnectionProcessTest, FiftyClientProcessesMakeAThousandCallsEachAndNoneIsLost) {
    startService("test.process.load");
    constexpr int kClients = 50, kCalls = 1000;
    std::vector<std::unique_ptr<PeerProcess>> clients;
    for (int i = 0; i < kClients; ++i) {
        // All 50 clients are started before any is awaited, so they run against the service at the
        // same time.
        clients.push_back(std::make_unique<PeerProcess>(
            std::vector<std::string>{"client", "test.process.load", std::to_string(kCalls), "16"}));
    }
    int cleanExits = 0;
    for (auto& peer : clients) {
        // Each client reports done, its call count and a trailing 0. A failing client is named by
        // its pid.
        EXPECT_EQ(peer->waitFor("done"), "done " + std::to_string(kCalls) + " 0") << "client " << peer->pid();
        cleanExits += peer->wait().succeeded() ? 1 : 0;
    }
    EXPECT_EQ(cleanExits, kClients);
    // echoes counts handled echo calls over all connections; anything short of 50,000 means a lost
    // call.
    EXPECT_EQ(delegate->state()->echoes.load(), kClients * kCalls);
    EXPECT_EQ(delegate->accepted(), kClients);
}

// Connects a plain socket to the service and sends `bytes` of a frame that announces itself as
// nearly the largest allowed; true when the service dropped the connection on the way.
bool connectAndSendPartOfALargeFrame(const std::string& path, std::size_t bytes,
                                     FileDescriptor& socket) {
    // The socket is stored in the caller's FileDescriptor, so the partial frame stays pending at
    // the service until the caller drops it.
    socket.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy includes the terminating null, so `path` must fit in sun_path with it.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // A refused connect also counts as dropped, since the service turned this flooder away.
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return true;
    return sendPartOfALargeFrame(socket.get(), bytes);
}

// Many connections, some holding large unfinished frames, cost the service bounded memory and
// threads, and a client that behaves is answered meanwhile.
TEST_F(ConnectionProcessTest,
       AFloodOfConnectionsAndUnfinishedLargeFramesStaysWithinTheServiceCaps) {
    std::unique_ptr<PeerProcess> service;
    {
        ChildrenFreeAtOnce freeAtOnce;
        // Only the peer's start runs while the guard is alive.
        service = startPeerService("test.process.flood");
    }
    const auto path = serviceSocketPath("test.process.flood");
    ASSERT_TRUE(path);
    auto wellBehaved = connect("test.process.flood");
    Ref<Error> error;
    ASSERT_TRUE(wellBehaved->remoteProxy().callSync(kEcho, {"before"}, &error)) << describe(error);
    // The baseline is taken after the well-behaved client has been answered once and before any
    // idle client or flooder arrives.
    const auto before = ProcessUsage::of(service->pid());

    // 120 idle clients each complete one echo, so the service holds 120 live connections.
    constexpr int kIdleClients = 120;
    for (int i = 0; i < kIdleClients; ++i) {
        ASSERT_TRUE(connect("test.process.flood")->remoteProxy().callSync(kEcho, {"idle"}, &error))
            << describe(error);
    }
    constexpr int kFlooders = 16;
    // 14 << 20 = 14 MiB per flooder; 16 flooders send 224 MiB in all.
    constexpr std::size_t kFloodBytes = 14u << 20;
    std::vector<FileDescriptor> flooders(kFlooders);
    int dropped = 0;
    for (auto& flooder : flooders)
        dropped += connectAndSendPartOfALargeFrame(*path, kFloodBytes, flooder) ? 1 : 0;

    // The well-behaved client must be answered while the flood is held; 30 s bounds the wait.
    const auto reply = wellBehaved->remoteProxy()
                           .withTimeout(std::chrono::seconds(30))
                           .callSync(kEcho, {"during"}, &error);
    ASSERT_TRUE(reply) << describe(error);
    EXPECT_EQ((*reply)[0], Value("during"));
    const auto during = ProcessUsage::of(service->pid());

    // The listener holds at most 64 MiB of unfinished frames (4 of these); the rest are dropped.
    EXPECT_GE(dropped, kFlooders - 5);
    if (kResidentMemoryIsMeaningful) {
        // Resident memory must grow by less than 128 MiB although 224 MiB were sent.
        EXPECT_LT(during.residentKiB - before.residentKiB, 128 * 1024)
            << "the flood sent " << kFlooders * (kFloodBytes >> 20) << " MiB";
    }
    // Threads may grow by at most the reader-thread cap plus a margin of 8.
    EXPECT_LE(during.threads,
              before.threads + static_cast<long>(Connection::kMaxReaderThreads) + 8);
    // Descriptors may grow by at most one per idle client and one per flooder: 120 + 16.
    EXPECT_LE(during.descriptors, before.descriptors + kIdleClients + kFlooders);

    // Everything the flood held goes with it.
    flooders.clear();
    // Every connection the fixture recorded except the first is invalidated and dropped, which
    // closes the idle clients' links.
    for (std::size_t i = 1; i < connections.size(); ++i)
        connections[i]->invalidate();
    connections.resize(1);
    // Polls every 10 ms, up to 500 times (5 s), for the service's descriptor count to return to
    // the baseline.
    for (int i = 0; i < 500 && ProcessUsage::of(service->pid()).descriptors > before.descriptors;
         ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(ProcessUsage::of(service->pid()).descriptors, before.descriptors);
    EXPECT_TRUE(wellBehaved->remoteProxy().callSync(kEcho, {"after"}, &error)) << describe(error);
}

// The other user is "nobody" (65534); only root can become it.
constexpr uid_t kOtherUser = 65534;

// Runs `body` in a forked child that has become the other user; its exit status.
template <class Body>
int runAsOtherUser(Body body) {
    // Only the calling thread exists in the child, and the child leaves through _exit alone, so no
    // destructors, atexit handlers or test-framework output run there.
    const pid_t child = ::fork();
    if (child == 0) {
        // Order matters: groups, then group id, then user id, since setgroups and setgid are no
        // longer allowed once setuid has given up root. Any failure exits with 120.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(120);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // An exit status is returned as is; death by a signal returns 200 plus the signal number.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

TEST_F(ConnectionProcessTest, ProcessesOfAnotherUserAreTurnedDown) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    startService("test.process.user");
    const auto path = serviceSocketPath("test.process.user");
    ASSERT_TRUE(path);
    Ref<Error> error;
    auto callbacks = Listener::makeAnonymous(&error);
    ASSERT_TRUE(callbacks);
    auto pong = std::make_shared<TestServiceDelegate>();
    callbacks->setDelegate(pong);
    callbacks->resume();
    const auto endpoint = callbacks->endpoint();
    // Let the other user reach the folders (the runtime folder itself stays private).
    ASSERT_EQ(::chmod(sandbox.root().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(sandbox.path("run").c_str(), 0711), 0);
    const std::string run = sandbox.path("run");
    // A probe child checks, as the other user, that the peer program can be executed and the run
    // folder entered; if not, the test skips instead of failing on permissions.
    if (runAsOtherUser([&] { return ::access(QX_IPC_PEER, X_OK) == 0 && ::access(run.c_str(), X_OK) == 0 ? 0 : 1; }) != 0) {
        GTEST_SKIP() << "the other user cannot reach the peer program or the sandbox (a private parent folder)";
    }

    // Our client library refuses for its own part: the runtime folder is not the other
    // user's, and the endpoint's listener runs as someone else.
    const int fd = endpoint->fileDescriptor();
    EXPECT_EQ(runAsOtherUser([&] {
                  ::fcntl(fd, F_SETFD, 0);
                  const std::string descriptor = std::to_string(fd);
                  ::execl(QX_IPC_PEER, QX_IPC_PEER, "endpoint-client", descriptor.c_str(), nullptr);
                  // execl returns only when it fails; 121 keeps that failure apart from the peer's
                  // own exit codes.
                  return 121;
              }),
              static_cast<int>(IPCErrorCode::PeerNotTrusted));
    EXPECT_EQ(runAsOtherUser([&] {
                  ::execl(QX_IPC_PEER, QX_IPC_PEER, "named-client", "test.process.user", nullptr);
                  return 121;
              }),
              static_cast<int>(IPCErrorCode::InsecureRuntimeFolder));

    // A hostile process of the other user that reaches the sockets directly is turned down
    // by the kernel's credentials before any delegate hears of it: its stream just ends.
    ASSERT_EQ(::chmod(path->substr(0, path->rfind('/')).c_str(), 0711), 0);
    // 0711 on the socket's folder and 0777 on the socket let the file system allow the connect, so
    // only the credential check is left to turn the peer down.
    ASSERT_EQ(::chmod(path->c_str(), 0777), 0);
    // Reads until the stream ends: 0 at end of stream, 3 on a read error.
    const auto readsToTheEnd = [](int socket) {
        char sink[512];
        ssize_t count;
        while ((count = ::read(socket, sink, sizeof sink)) > 0) {
        }
        return count == 0 ? 0 : 3;
    };
    // Connects to the named socket directly; a failed connect exits 2, and the stream must then
    // end.
    EXPECT_EQ(runAsOtherUser([&] {
                  const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
                  sockaddr_un address{};
                  address.sun_family = AF_UNIX;
                  std::strcpy(address.sun_path, path->c_str());
                  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 2;
                  return readsToTheEnd(socket);
              }),
              0);
    // Requests a connection from the anonymous endpoint by hand: one byte, with one end of a fresh
    // socket pair attached as SCM_RIGHTS.
    EXPECT_EQ(runAsOtherUser([&] {
                  int pair[2];
                  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 2;
                  char request = 'C';
                  iovec part{&request, 1};
                  // alignas(cmsghdr) keeps the control buffer aligned for the CMSG macros.
                  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
                  msghdr message{};
                  message.msg_iov = &part;
                  message.msg_iovlen = 1;
                  message.msg_control = control;
                  message.msg_controllen = sizeof control;
                  cmsghdr* header = CMSG_FIRSTHDR(&message);
                  header->cmsg_level = SOL_SOCKET;
                  header->cmsg_type = SCM_RIGHTS;
                  header->cmsg_len = CMSG_LEN(sizeof(int));
                  std::memcpy(CMSG_DATA(header), &pair[1], sizeof(int));
                  // MSG_NOSIGNAL makes a closed endpoint an error return instead of SIGPIPE;
                  // anything other than one byte sent exits 4.
                  if (::sendmsg(fd, &message, MSG_NOSIGNAL) != 1) return 4;
                  ::close(pair[1]);
                  return readsToTheEnd(pair[0]);
              }),
              0);
    // Each listener turned down exactly one peer, and neither delegate accepted a connection.
    EXPECT_EQ(listener->refusedPeerCount(), 1u);
    EXPECT_EQ(callbacks->refusedPeerCount(), 1u);
    EXPECT_EQ(delegate->accepted(), 0);
    EXPECT_EQ(pong->accepted(), 0);
    callbacks->invalidate();
}

}  // namespace
}  // namespace pf::test
