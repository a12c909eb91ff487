/*
 * Tests Connection and Listener inside one process against the fixture's service. Calls go through
 * remoteProxy as call, callSync or one-way send; CallRecorder collects the replies and errors of
 * asynchronous calls, HandlerCount counts interruption and invalidation handlers, and results are
 * checked by error code. Several tests go around the library: they write raw frames and
 * descriptors to the service socket, fill a listen queue, or stop thread creation with a seccomp
 * filter. Each then checks that only the peer at fault is affected.
 */
#include "Platform/IPC/Connection.h"

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <thread>

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/IPC/FrameBuilder.h"
#include "Platform/IPC/RuntimeDirectory.h"
#include "Platform/IPC/Tests/IPCTestSupport.h"

namespace pf::test {
namespace {

class ConnectionTest : public ServiceTest {};

TEST_F(ConnectionTest, RepliesComeBackOnTheConnectionQueueWithTheirValues) {
    startService("test.roundtrip");
    // Serves the name through the fixture's listener and makes a resumed client to it; the echo
    // service hands back what it receives, so the reply can be compared with what was sent.
    auto client = connect("test.roundtrip");
    // One value holding an array of mixed types, raw bytes and a date, so that nested containers
    // and non-string classes all make the round trip.
    const Value document = Dictionary{{Value("list"), Value(Array{1, "two", 3.5})},
                                      {Value("bytes"), Value(Data::fromString("\x01\x02"))},
                                      {Value("when"), Value(Date(1'700'000'000))}};
    Ref<Error> error;
    const auto reply = client->remoteProxy().callSync(kEcho, {document}, &error);
    ASSERT_TRUE(reply) << describe(error);
    EXPECT_EQ((*reply)[0], document);

    DispatchSemaphore done;
    bool onQueue = false, currentIsClient = false;
    // The asynchronous reply handler records where it ran. The test waits on `done` before reading
    // `onQueue` and `currentIsClient`, which are plain bools.
    client->remoteProxy().call(kEcho, {"hello"}, [&, done](Array answer) {
        onQueue = client->queue()->isCurrent() && answer[0] == Value("hello");
        // While a reply handler runs, Connection::current() must point at the connection that
        // delivered the reply.
        currentIsClient = Connection::current() == client.get();
        done.signal();
    });
    ASSERT_TRUE(done.wait(patience()));
    EXPECT_TRUE(onQueue);
    EXPECT_TRUE(currentIsClient);
    const auto peer = client->peerCredentials();
    ASSERT_TRUE(peer);
    // The service runs in this same process, so the peer's pid is this test's own pid.
    EXPECT_EQ(peer->pid, ::getpid());
}

// Each case must end through the error handler with the given code, the handler on the
// other side never running; the connection keeps working afterwards.
TEST_F(ConnectionTest, ValuesOutsideTheDeclaredClassesAreRefusedAndReportedToTheCaller) {
    startService("test.refusals");
    auto client = connect("test.refusals");
    // Widens the client's view with a method the service does not export. It also marks kEcho's
    // first value as required on this side, which the nil-reply case below relies on.
    Interface widened = testServiceInterface();
    widened.addMethod("notExported:reply:", 0, 1);
    widened.setRequired(kEcho, 0, true);
    client->setRemoteInterface(widened);
    struct Case {
        const char* what;
        const char* method;
        Array arguments;
        IPCErrorCode expected;
    };
    const std::vector<Case> cases = {
        {"argument class refused by the receiver", kStrictEcho, {42}, IPCErrorCode::MessageRefused},
        {"non-property-list argument", kEcho, {UUID::random()}, IPCErrorCode::MessageRefused},
        {"nil where the receiver requires a value", kRequiredEcho, {Value()}, IPCErrorCode::MessageRefused},
        {"nil reply where the caller requires a value", kEcho, {Value()}, IPCErrorCode::MessageRefused},
        {"reply class refused by the caller", kNumberAsText, {42}, IPCErrorCode::MessageRefused},
        {"method the receiver does not export", "notExported:reply:", {}, IPCErrorCode::UnknownMethod},
        {"method the remote interface lacks", "nothing:reply:", {}, IPCErrorCode::UnknownMethod},
        {"wrong argument count", kEcho, {1, 2}, IPCErrorCode::InvalidArguments},
    };
    // Echo count before the cases; afterwards it shows which refused calls still reached the
    // service's handler.
    const long echoesBefore = delegate->state()->echoes.load();
    for (const auto& c : cases) {
        CallRecorder recorder;
        // Each call gets a fresh recorder, so a stray second outcome from an earlier case cannot
        // be counted against a later one.
        client->remoteProxy(recorder.errorHandler()).call(c.method, c.arguments, recorder.replyHandler());
        ASSERT_TRUE(recorder.wait()) << c.what;
        ASSERT_EQ(recorder.errors().size(), 1u) << c.what;
        EXPECT_TRUE(recorder.replies().empty()) << c.what;
        EXPECT_EQ(codeOf(recorder.errors()[0]), code(c.expected)) << c.what << ": " << describe(recorder.errors()[0]);
    }
    // The nil echo whose reply the caller refused is the one that reached its handler.
    EXPECT_EQ(delegate->state()->echoes.load(), echoesBefore + 1) << "a refused echo reached its handler";
    // The receiver counts what it refused: the three refused arguments and the method it lacks
    // (the other cases end at the caller).
    EXPECT_EQ(listener->refusedCallCount(), 4u);
    Ref<Error> error;
    EXPECT_TRUE(client->remoteProxy().callSync(kStrictEcho, {"still fine"}, &error)) << describe(error);
    // kStrictEcho refuses a number but takes nil; kRequiredEcho, above, refuses nil.
    const auto nilWhereAllowed = client->remoteProxy().callSync(kStrictEcho, {Value()}, &error);
    ASSERT_TRUE(nilWhereAllowed) << describe(error);
    EXPECT_TRUE((*nilWhereAllowed)[0].isNil());
}

// 200 one-way sends of 1..200 followed by one that the receiver refuses. The total must be
// 200·201/2 = 20100, and the refusal must reach the proxy's error handler.
TEST_F(ConnectionTest, OneWayCallsArriveInOrderAndRefusalsReachTheErrorHandler) {
    startService("test.oneway");
    auto client = connect("test.oneway");
    CallRecorder recorder;
    const auto proxy = client->remoteProxy(recorder.errorHandler());
    for (int i = 1; i <= 200; ++i) proxy.send(kCount, {i});
    proxy.send(kCount, {UUID::random()});  // refused: not a property list
    Ref<Error> error;
    // The kTotal call goes out after every send, so its answer shows that all 200 counts arrived
    // before it and in order.
    const auto total = client->remoteProxy().callSync(kTotal, {}, &error);
    ASSERT_TRUE(total) << describe(error);
    EXPECT_EQ((*total)[0], Value(200 * 201 / 2));
    ASSERT_TRUE(recorder.wait());
    ASSERT_EQ(recorder.errors().size(), 1u);
    EXPECT_EQ(codeOf(recorder.errors()[0]), code(IPCErrorCode::MessageRefused));
}

// Handlers that never answer, answer twice, answer with too few values or throw: every call must
// still end exactly once, by a reply or by an error.
TEST_F(ConnectionTest, EveryCallEndsExactlyOnceWhateverItsHandlerDoes) {
    Ref<Error> error;
    auto listener = Listener::makeWithServiceName("test.answers", &error);
    ASSERT_TRUE(listener) << describe(error);
    Interface interface("Answers");
    // short:reply: is declared with 2 where the others have 1, and its handler answers with a
    // single value.
    interface.addMethod("drop:reply:", 0, 1).addMethod("twice:reply:", 0, 1).addMethod("short:reply:", 0, 2);
    interface.addMethod("throw:reply:", 0, 1);
    auto object = std::make_shared<ExportedObject>();
    object->on("drop:reply:", [](const Array&, Reply) {});
    // A handler that throws must still end its call with an error rather than leaving it waiting.
    object->on("throw:reply:", [](const Array&, Reply) { throw std::bad_alloc(); });
    object->on("twice:reply:", [](const Array&, Reply reply) {
        reply({"first"});
        reply({"second"});
    });
    object->on("short:reply:", [](const Array&, Reply reply) { reply({"only one"}); });
    struct Accept : ListenerDelegate {
        Interface interface;
        std::shared_ptr<ExportedObject> object;
        bool shouldAcceptNewConnection(Listener&, const Ref<Connection>& connection) override {
            connection->setExportedInterface(interface);
            connection->setExportedObject(object);
            connection->resume();
            return true;
        }
    };
    auto accept = std::make_shared<Accept>();
    accept->interface = interface;
    accept->object = object;
    listener->setDelegate(accept);
    listener->resume();

    // A bare connection made by name, not through the fixture, since the service here is this
    // test's own listener.
    auto client = Connection::makeWithServiceName("test.answers");
    client->setRemoteInterface(interface);
    client->resume();
    CallRecorder recorder;
    const auto proxy = client->remoteProxy(recorder.errorHandler());
    proxy.call("drop:reply:", {}, recorder.replyHandler());
    proxy.call("twice:reply:", {}, recorder.replyHandler());
    proxy.call("short:reply:", {}, recorder.replyHandler());
    proxy.call("throw:reply:", {}, recorder.replyHandler());
    // Four outcomes in all, replies and errors together, one for each call above.
    ASSERT_TRUE(recorder.wait(4));
    // A fence: anything extra would have arrived before its answer.
    EXPECT_TRUE(proxy.callSync("twice:reply:", {}, &error)) << describe(error);
    // Only twice:reply:'s first answer is delivered; its second is dropped.
    ASSERT_EQ(recorder.replies().size(), 1u);
    EXPECT_EQ(recorder.replies()[0], (Array{"first"}));
    ASSERT_EQ(recorder.errors().size(), 3u);
    std::vector<std::int64_t> codes;
    for (const auto& failure : recorder.errors()) codes.push_back(codeOf(failure));
    // Sorted so that the check does not depend on the order in which the three failures end: one
    // InvalidArguments and two NoReply.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<std::int64_t>{code(IPCErrorCode::InvalidArguments), code(IPCErrorCode::NoReply),
                                                code(IPCErrorCode::NoReply)}));

    // A reply handler that throws on the caller's side costs that reply only.
    DispatchSemaphore thrown;
    proxy.call("twice:reply:", {}, [thrown](Array) {
        thrown.signal();
        throw std::runtime_error("a handler's own failure");
    });
    ASSERT_TRUE(thrown.wait(patience()));
    // A later call still succeeds, so the exception thrown on the caller's side did not stop the
    // connection.
    EXPECT_TRUE(proxy.callSync("twice:reply:", {}, &error)) << describe(error);
    client->invalidate();
    listener->invalidate();
}

// Invalidating a client fails its waiting call with Invalidated and runs the invalidation handler
// once on the client and once on the service's connection, even when invalidate() is called twice.
TEST_F(ConnectionTest, InvalidationFailsWaitingCallsAndRunsItsHandlerOnceOnBothSides) {
    DispatchSemaphore serverSideInvalidated;
    struct Delegate : TestServiceDelegate {
        DispatchSemaphore* invalidated = nullptr;
        bool shouldAcceptNewConnection(Listener& listener, const Ref<Connection>& connection) override {
            // The lambda captures a copy of the semaphore that the test waits on, so the
            // service-side handler signals that wait.
            connection->setInvalidationHandler([signal = *invalidated] { signal.signal(); });
            return TestServiceDelegate::shouldAcceptNewConnection(listener, connection);
        }
    };
    auto serverDelegate = std::make_shared<Delegate>();
    serverDelegate->invalidated = &serverSideInvalidated;
    // The fixture's delegate must be replaced before startService, which serves the name with it.
    delegate = serverDelegate;
    startService("test.invalidate");
    auto client = connect("test.invalidate");
    HandlerCount invalidations, interruptions;
    client->setInvalidationHandler(invalidations.handler());
    client->setInterruptionHandler(interruptions.handler());
    CallRecorder recorder;
    client->remoteProxy(recorder.errorHandler()).call(kHang, {1}, recorder.replyHandler());
    Ref<Error> error;
    // This echo is answered only after the kHang call that went out before it, so the hang is
    // known to be held by the service before invalidate().
    ASSERT_TRUE(client->remoteProxy().callSync(kEcho, {"the hang call has arrived"}, &error)) << describe(error);
    client->invalidate();
    client->invalidate();
    ASSERT_TRUE(recorder.wait());
    ASSERT_EQ(recorder.errors().size(), 1u);
    EXPECT_EQ(codeOf(recorder.errors()[0]), code(IPCErrorCode::Invalidated));
    ASSERT_TRUE(invalidations.wait());
    ASSERT_TRUE(serverSideInvalidated.wait(patience()));
    EXPECT_FALSE(client->remoteProxy().callSync(kEcho, {"again"}, &error));
    EXPECT_EQ(codeOf(error), code(IPCErrorCode::Invalidated));
    // The result is ignored; the call and the queue sync only make sure every handler queued by
    // the invalidation has run before the counts are read.
    client->remoteProxy().callSync(kEcho, {"the queue has run everything before this"}, &error);
    client->queue()->sync([] {});
    EXPECT_EQ(invalidations.count(), 1);
    // Invalidation is not reported as an interruption.
    EXPECT_EQ(interruptions.count(), 0);
}

TEST_F(ConnectionTest, SynchronousCallOnTheReadingThreadFailsInsteadOfDeadlocking) {
    startService("test.deadlock");
    auto client = connect("test.deadlock");
    DispatchSemaphore done;
    Ref<Error> nested;
    // The reply handler runs on the connection's reading thread; a synchronous call from there
    // could never see its own reply, so it must fail.
    client->remoteProxy().call(kEcho, {1}, [&, done](Array) {
        client->remoteProxy().callSync(kEcho, {2}, &nested);
        done.signal();
    });
    ASSERT_TRUE(done.wait(patience()));
    EXPECT_EQ(codeOf(nested), code(IPCErrorCode::WouldDeadlock)) << describe(nested);
}

// Both the service and one client cap frames at 4096 bytes; the 8192-byte payload cannot fit
// either cap.
TEST_F(ConnectionTest, FrameCapRefusesLargeMessagesAndDropsPeersThatExceedIt) {
    Connection::Options small;
    small.maxFrameSize = 4096;
    startService("test.cap", small);
    const Value large(Data(std::vector<std::uint8_t>(8192, 7)));

    auto capped = connect("test.cap", small);
    Ref<Error> error;
    // A capped client refuses to send the large frame itself, with MessageTooLarge, and the link
    // stays up.
    EXPECT_FALSE(capped->remoteProxy().callSync(kEcho, {large}, &error));
    EXPECT_EQ(codeOf(error), code(IPCErrorCode::MessageTooLarge)) << describe(error);

    auto uncapped = connect("test.cap");
    HandlerCount interrupted;
    uncapped->setInterruptionHandler(interrupted.handler());
    // An uncapped client sends the frame; the service drops that link, so the call ends with
    // Interrupted and the interruption handler runs.
    EXPECT_FALSE(uncapped->remoteProxy().callSync(kEcho, {large}, &error));
    EXPECT_EQ(codeOf(error), code(IPCErrorCode::Interrupted)) << describe(error);
    ASSERT_TRUE(interrupted.wait());
    // Dropping that peer harmed no one: both connections work (the second one reconnects).
    EXPECT_TRUE(capped->remoteProxy().callSync(kEcho, {"small"}, &error)) << describe(error);
    EXPECT_TRUE(uncapped->remoteProxy().callSync(kEcho, {"small"}, &error)) << describe(error);
}

TEST_F(ConnectionTest, ANamedListenerOwnsItsNameUntilInvalidated) {
    startService("test.name");
    Ref<Error> error;
    // A second listener on a name that is already served fails with NameInUse.
    EXPECT_FALSE(Listener::makeWithServiceName("test.name", &error));
    EXPECT_EQ(codeOf(error), code(IPCErrorCode::NameInUse)) << describe(error);
    const auto path = serviceSocketPath("test.name");
    ASSERT_TRUE(path);
    listener->invalidate();
    // Invalidating the listener removes its socket file.
    EXPECT_NE(::access(path->c_str(), F_OK), 0) << "the socket outlived its listener";

    // A socket left behind by a process that died is replaced.
    FileDescriptor stale(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path->c_str());
    // bind creates a socket file that nobody listens on; closing the socket leaves the file
    // behind, as a dead process would.
    ASSERT_EQ(::bind(stale.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    stale.reset();
    startService("test.name");
    EXPECT_TRUE(connect("test.name")->remoteProxy().callSync(kEcho, {1}, &error)) << describe(error);

    // Names rejected with InvalidName: empty, containing a slash, starting with a dot, containing
    // a space.
    for (const char* bad : {"", "a/b", ".hidden", "with space"}) {
        EXPECT_FALSE(Listener::makeWithServiceName(bad, &error)) << bad;
        EXPECT_EQ(codeOf(error), code(IPCErrorCode::InvalidName)) << bad;
    }
}

// Raw bytes from a peer that does not speak the protocol.
std::vector<std::uint8_t> frameBytes(FrameKind kind, std::uint64_t callId, std::string_view method, Array arguments,
                                     std::size_t descriptorCount = 0) {
    // FrameBuilder writes one whole frame into `bytes`, with each argument encoded and
    // `descriptorCount` recorded as the number of descriptors the frame claims, without passing
    // any.
    std::vector<std::uint8_t> bytes;
    FrameBuilder builder(bytes, kind, callId, method, kind == FrameKind::Call);
    for (const Value& argument : arguments) builder.addArgument(argument);
    builder.finish(descriptorCount);
    return bytes;
}

// Raw peers that break the protocol in different ways each get hung up on, while a connected
// client keeps being answered and every descriptor they cost is released.
TEST_F(ConnectionTest, HostilePeersAreDroppedWithoutHarmingOtherConnections) {
    startService("test.hostile");
    auto wellBehaved = connect("test.hostile");
    Ref<Error> error;
    ASSERT_TRUE(wellBehaved->remoteProxy().callSync(kEcho, {"before"}, &error)) << describe(error);
    const auto path = serviceSocketPath("test.hostile");

    std::vector<std::uint8_t> oversized = {0xff, 0xff, 0xff, 0x7f};
    std::vector<std::uint8_t> truncated = frameBytes(FrameKind::Call, 1, kEcho, {"cut"});
    // Cutting the last 3 bytes leaves a frame whose announced length is never reached.
    truncated.resize(truncated.size() - 3);
    std::vector<std::uint8_t> badKind = frameBytes(FrameKind::Call, 1, kEcho, {"x"});
    // Overwrites the byte at offset 4, the case the table below names the unknown frame kind.
    badKind[4] = 9;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int passedDescriptors;
    };
    const std::vector<Case> cases = {
        {"garbage", std::vector<std::uint8_t>(64, 0x5a), 0},
        {"length above the cap", oversized, 0},
        {"unknown frame kind", badKind, 0},
        {"answer to no call", frameBytes(FrameKind::Reply, 77, {}, {"x"}), 0},
        {"descriptors claimed but not passed", frameBytes(FrameKind::Call, 1, kEcho, {"x"}, 2), 0},
        {"descriptors passed but not claimed", frameBytes(FrameKind::Call, 1, kEcho, {"x"}), 200},
        {"truncated frame, then silence", truncated, 0},
    };
    const std::size_t descriptorsBefore = openDescriptorCount();
    for (const auto& c : cases) {
        FileDescriptor raw(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path->c_str());
        ASSERT_EQ(::connect(raw.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << c.what;
        iovec part{const_cast<std::uint8_t*>(c.bytes.data()), c.bytes.size()};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        // The control buffer is large enough for the biggest case, 200 descriptors; msg_controllen
        // is then set to just the case's own count.
        std::vector<char> control(CMSG_SPACE(sizeof(int) * 253));
        std::vector<FileDescriptor> passed;
        if (c.passedDescriptors > 0) {
            message.msg_control = control.data();
            message.msg_controllen = CMSG_SPACE(sizeof(int) * c.passedDescriptors);
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int) * c.passedDescriptors);
            // The passed descriptors are duplicates of the raw socket, so the service receives
            // real open descriptors it has to close.
            for (int i = 0; i < c.passedDescriptors; ++i) passed.emplace_back(::dup(raw.get()));
            for (int i = 0; i < c.passedDescriptors; ++i) {
                const int fd = passed[static_cast<std::size_t>(i)].get();
                std::memcpy(CMSG_DATA(header) + static_cast<std::size_t>(i) * sizeof(int), &fd, sizeof fd);
            }
        }
        ASSERT_EQ(::sendmsg(raw.get(), &message, MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size())) << c.what;
        // Only the truncated case closes its write side, so that the service sees end of stream
        // partway through the frame rather than waiting for the rest.
        if (std::string_view(c.what).starts_with("truncated")) {
            ::shutdown(raw.get(), SHUT_WR);  // the service sees the stream end mid-frame
        }
        // The service hangs up on it: the stream ends.
        pollfd poller{raw.get(), POLLIN, 0};
        // Waits up to 60 s for the socket to become readable, which happens when the service hangs
        // up.
        ASSERT_EQ(::poll(&poller, 1, 60'000), 1) << c.what;
        char sink[256];
        EXPECT_LE(::read(raw.get(), sink, sizeof sink), 0) << c.what;
        // After each dropped peer the connected client is still answered, with the case's name as
        // payload.
        EXPECT_TRUE(wellBehaved->remoteProxy().callSync(kEcho, {c.what}, &error)) << c.what << ": " << describe(error);
    }
    // Every dropped peer's socket and passed descriptors are closed (the service closes a
    // dropped link a moment after hanging up).
    for (int i = 0; i < 600 && openDescriptorCount() > descriptorsBefore; ++i) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
}

TEST_F(ConnectionTest, AnEndpointTravelsInAMessageAndIsCalledBackOn) {
    startService("test.endpoint");
    auto client = connect("test.endpoint");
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
            connection->resume();
            peer = connection->peerCredentials()->pid;
            return true;
        }
    };
    auto pong = std::make_shared<Pong>();
    callbacks->setDelegate(pong);
    callbacks->resume();
    const auto reply = client->remoteProxy().callSync(kCallBack, {"hi", callbacks->endpoint()}, &error);
    ASSERT_TRUE(reply) << describe(error);
    EXPECT_EQ((*reply)[0], Value("pong:hi"));
    EXPECT_EQ(pong->peer.load(), ::getpid());
    // An endpoint compares equal to itself.
    EXPECT_TRUE(callbacks->endpoint()->isEqual(*callbacks->endpoint()));

    // Outside a message an endpoint cannot be archived; the descriptor does not leak.
    EXPECT_TRUE(KeyedArchiver::archivedData(Value(callbacks->endpoint()), &error).empty());
    EXPECT_EQ(codeOf(error), code(IPCErrorCode::NotCodable));

    // An endpoint whose listener is gone invalidates the connection made to it.
    auto endpoint = callbacks->endpoint();
    // Dropping the last reference to the anonymous listener closes it, so the saved endpoint now
    // leads nowhere.
    callbacks.reset();
    auto orphan = Connection::makeWithEndpoint(endpoint);
    HandlerCount invalidated;
    orphan->setInvalidationHandler(invalidated.handler());
    orphan->setRemoteInterface(callbackInterface());
    orphan->resume();
    // Resuming a connection to an endpoint whose listener is gone invalidates it.
    EXPECT_TRUE(invalidated.wait());
    EXPECT_FALSE(orphan->remoteProxy().callSync(kPing, {"anyone"}, &error));
    EXPECT_EQ(codeOf(error), code(IPCErrorCode::Invalidated));
}

// When the delegate refuses, the client's call fails with Invalidated, with PeerNotTrusted as the
// underlying error, and the client's invalidation handler runs.
TEST_F(ConnectionTest, TurnedDownConnectionsAreInvalidated) {
    struct Refuse : ListenerDelegate {
        bool shouldAcceptNewConnection(Listener&, const Ref<Connection>&) override { return false; }
    };
    Ref<Error> error;
    listener = Listener::makeWithServiceName("test.refuse", &error);
    ASSERT_TRUE(listener);
    auto refuse = std::make_shared<Refuse>();
    listener->setDelegate(refuse);
    listener->resume();
    auto client = connect("test.refuse");
    HandlerCount invalidated;
    client->setInvalidationHandler(invalidated.handler());
    EXPECT_FALSE(client->remoteProxy().callSync(kEcho, {1}, &error));
    EXPECT_EQ(codeOf(error), code(IPCErrorCode::Invalidated)) << describe(error);
    EXPECT_EQ(codeOf(error->underlyingError()), code(IPCErrorCode::PeerNotTrusted)) << describe(error);
    EXPECT_TRUE(invalidated.wait());
}

// Makes the calling thread unable to start threads: clone fails as when the system has none
// to spare. Only this thread is affected, and the filter goes with it.
bool forbidThreadsOnThisThread() {
#if defined(__x86_64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    // Classic BPF: load the architecture and, on a match, skip the allow that follows; then load
    // the syscall number. clone3 gets ENOSYS, so the C library falls back to clone, and clone gets
    // EAGAIN, as when thread limits are reached. Every other call, and every call from another
    // architecture, is allowed.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    // no_new_privs must be set first so that a process without privileges may install the filter.
    // Without the thread-sync flag the filter applies to the calling thread only.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

// A link that cannot have a reader thread reads on the event loop instead.
TEST_F(ConnectionTest, NoThreadToBeHadStillAnswersTheCallAndLeavesTheConnectionUsable) {
    startService("test.nothreads");
    auto client = connect("test.nothreads");
    Ref<Error> error;
    bool filtered = false;
    std::optional<Array> reply;
    // The filter goes on a thread made only for this and ended by join(), so the test runner's own
    // threads can still make threads.
    std::thread([&] {
        filtered = forbidThreadsOnThisThread();
        if (!filtered) std::perror("seccomp");
        // The synchronous call is made from the filtered thread, so any thread the connection
        // tries to start during it fails.
        if (filtered) reply = client->remoteProxy().callSync(kEcho, {"no reader for this"}, &error);
    }).join();
    // Skips only after join(), because `filtered` is written on the other thread.
    if (!filtered) GTEST_SKIP() << "system call filters are not available here";
    ASSERT_TRUE(reply) << describe(error);
    EXPECT_EQ((*reply)[0], Value("no reader for this"));
    EXPECT_FALSE(client->isInvalidated());
    // A call made outside the filtered thread still succeeds afterwards.
    EXPECT_TRUE(client->remoteProxy().callSync(kEcho, {"with a reader"}, &error)) << describe(error);
}

// Answers every call that kHang holds with `text`.
void answerHeldCalls(TestServiceState& state, const std::string& text) {
    // The held replies are taken out under the lock and answered after it is released, so the
    // mutex is never held while a reply is sent.
    std::vector<Reply> held;
    {
        std::lock_guard lock(state.mutex);
        held.swap(state.held);
    }
    for (const Reply& reply : held) reply({text});
}

TEST_F(ConnectionTest, CallsEndOnceWhenTheirTimeRunsOutOrTheyAreCancelledAndLateAnswersAreDropped) {
    startService("test.deadline");
    auto client = connect("test.deadline");
    HandlerCount interruptions, invalidations;
    client->setInterruptionHandler(interruptions.handler());
    client->setInvalidationHandler(invalidations.handler());
    Ref<Error> error;
    // Counts the calls that kHang holds, read under the state's mutex.
    const auto held = [&] {
        std::lock_guard lock(delegate->state()->mutex);
        return delegate->state()->held.size();
    };

    CallRecorder timedOut;
    // An asynchronous call with a 100 ms deadline on a call that is never answered must end
    // through its error handler.
    const auto impatient = client->remoteProxy(timedOut.errorHandler()).withTimeout(100ms);
    impatient.call(kHang, {1}, timedOut.replyHandler());
    ASSERT_TRUE(timedOut.wait());
    const auto impatientSync = client->remoteProxy().withTimeout(100ms);
    EXPECT_FALSE(impatientSync.callSync(kHang, {2}, &error));
    EXPECT_EQ(codeOf(error), code(IPCErrorCode::TimedOut)) << describe(error);
    // A timeout ends only its own call: a call that is answered in time on the same proxy still
    // succeeds.
    EXPECT_TRUE(impatientSync.callSync(kEcho, {"in time"}, &error)) << describe(error);

    CallRecorder cancelled;
    const auto handle = client->remoteProxy(cancelled.errorHandler()).call(kHang, {3}, cancelled.replyHandler());
    // The echo after the hang call is answered only once the hang has reached the service, so
    // cancel() acts on a call that is waiting for its answer.
    ASSERT_TRUE(client->remoteProxy().callSync(kEcho, {"the call has arrived"}, &error)) << describe(error);
    EXPECT_TRUE(handle.cancel());
    // Only the first cancel() succeeds; the second, and cancel() on a default-constructed handle,
    // return false.
    EXPECT_FALSE(handle.cancel());
    ASSERT_TRUE(cancelled.wait());
    EXPECT_FALSE(CallHandle().cancel());

    // The answers come after all: they are dropped, and the connection goes on.
    EXPECT_EQ(held(), 3u);
    answerHeldCalls(*delegate->state(), "late");
    ASSERT_TRUE(client->remoteProxy().callSync(kEcho, {"after the late answers"}, &error)) << describe(error);
    // Drains the client's queue so that any late answer would have reached its recorder before the
    // counts are read.
    client->queue()->sync([] {});
    ASSERT_EQ(timedOut.errors().size(), 1u);
    EXPECT_EQ(codeOf(timedOut.errors()[0]), code(IPCErrorCode::TimedOut)) << describe(timedOut.errors()[0]);
    EXPECT_TRUE(timedOut.replies().empty());
    ASSERT_EQ(cancelled.errors().size(), 1u);
    EXPECT_EQ(codeOf(cancelled.errors()[0]), code(IPCErrorCode::Cancelled)) << describe(cancelled.errors()[0]);
    EXPECT_TRUE(cancelled.replies().empty());
    EXPECT_EQ(interruptions.count(), 0);
    EXPECT_EQ(invalidations.count(), 0);

    // A call answered in time is not failed by its deadline afterwards.
    CallRecorder answered;
    client->remoteProxy(answered.errorHandler()).withTimeout(200ms).call(kEcho, {"quick"}, answered.replyHandler());
    ASSERT_TRUE(answered.wait());
    // Sleeps past the 200 ms deadline so that a timer still armed after the reply would fire
    // before the check.
    std::this_thread::sleep_for(400ms);
    client->queue()->sync([] {});
    EXPECT_EQ(answered.replies().size(), 1u);
    EXPECT_TRUE(answered.errors().empty());
}

// Runs `work` on a thread of its own; when it has not ended within a minute, `release`
// unblocks it. True when it ended by itself.
bool endsByItself(const std::function<void()>& work, const std::function<void()>& release) {
    DispatchSemaphore ended;
    // `ended` and `work` are captured by reference; this is fine because join() runs before the
    // function returns, whichever way the work ended.
    std::thread worker([&] {
        work();
        ended.signal();
    });
    const bool byItself = ended.wait(patience());
    // `release` must make `work` return, or join() blocks forever.
    if (!byItself) release();
    worker.join();
    return byItself;
}

// Connecting to a named socket whose accept queue is full, or to an anonymous listener that was
// never resumed, must fail on its own rather than block. Each attempt runs under endsByItself so
// that a hang is reported and then released.
TEST_F(ConnectionTest, ConnectingToAPeerThatTakesNoConnectionsFailsAtOnce) {
    // A named service whose queue of connections is full: it listens but never accepts.
    const auto path = serviceSocketPath("test.stalled");
    ASSERT_TRUE(path);
    FileDescriptor stalled(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path->c_str());
    ASSERT_EQ(::bind(stalled.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // With a backlog of 0 and nobody accepting, the queue fills after a few connections.
    ASSERT_EQ(::listen(stalled.get(), 0), 0);
    std::vector<FileDescriptor> queued;
    // Non-blocking connects are queued until the kernel refuses one, which leaves the service's
    // queue full.
    for (;;) {
        FileDescriptor waiting(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (::connect(waiting.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) break;
        queued.push_back(std::move(waiting));
    }
    // Counted after the queue is full, so the client's failed attempt must give back every
    // descriptor it opened.
    const std::size_t descriptorsBefore = openDescriptorCount();
    auto client = connect("test.stalled");
    Ref<Error> error;
    EXPECT_TRUE(endsByItself([&] { client->remoteProxy().callSync(kEcho, {1}, &error); },
                             [&] { ::shutdown(stalled.get(), SHUT_RDWR); stalled.reset(); }));
    EXPECT_EQ(codeOf(error), code(IPCErrorCode::ServiceUnavailable)) << describe(error);
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);

    // An anonymous listener that is never resumed: its requests pile up until no more fit.
    auto idle = Listener::makeAnonymous(&error);
    ASSERT_TRUE(idle) << describe(error);
    const auto endpoint = idle->endpoint();
    Ref<Connection> turnedAway;
    EXPECT_TRUE(endsByItself(
        [&] {
            // Up to 100,000 connections are made to the idle endpoint; an attempt that is already
            // invalidated after resume() is the one turned away, and every other attempt is
            // invalidated so it does not pile up here.
            for (int i = 0; i < 100'000 && !turnedAway; ++i) {
                auto attempt = Connection::makeWithEndpoint(endpoint);
                attempt->setRemoteInterface(callbackInterface());
                attempt->resume();
                if (attempt->isInvalidated()) turnedAway = attempt;
                else attempt->invalidate();
            }
        },
        [&] { idle->resume(); }));
    ASSERT_TRUE(turnedAway);
    EXPECT_FALSE(turnedAway->remoteProxy().callSync(kPing, {"anyone"}, &error));
    EXPECT_EQ(codeOf(error), code(IPCErrorCode::Invalidated)) << describe(error);
    idle->invalidate();
}

}  // namespace
}  // namespace pf::test
