/*
 * Exercises the distributed notification centre end to end. Two centres in one process stand for
 * poster and receiver, and spawned peer processes stand for separate observers. Inbox records each
 * delivery as a text line behind a shared state, so expectations compare whole sequences. The
 * tests cover name and object matching in posting order, refused posts, removal of sockets left by
 * dead processes and by the last observer's removal, a long ordered burst, and filtering across
 * processes.
 */
#include "Platform/IPC/DistributedNotificationCenter.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <mutex>
#include <set>

#include "Platform/Foundation/UUID.h"
#include "Platform/IPC/RuntimeDirectory.h"
#include "Platform/IPC/Tests/IPCTestSupport.h"
#include "Platform/IPC/Tests/PeerProcess.h"

namespace pf::test {
namespace {

class DistributedNotificationCenterTest : public SandboxedTest {};

// What one observer received, as "name object value" lines. The handler shares the inbox's
// state, so a late delivery never touches an inbox that is gone.
class Inbox {
public:
    // Each call returns a handler that holds its own reference to the state, so it stays valid
    // after the Inbox is destroyed. Every delivery appends one line and signals once; a
    // notification without an object is written with "-".
    DistributedNotificationCenter::Handler handler() {
        return [state = state_](const DistributedNotification& note) {
            std::lock_guard lock(state->mutex);
            state->lines.push_back(note.name + " " + note.object.value_or("-") + " " +
                                   note.userInfo["value"].description());
            state->arrived.signal();
        };
    }
    // Succeeds only when `count` deliveries arrive, each within patience(). One missed signal
    // fails the whole wait, so tests assert on it before reading lines.
    bool wait(int count) {
        for (int i = 0; i < count; ++i) {
            if (!state_->arrived.wait(patience())) return false;
        }
        return true;
    }
    // Returns a copy taken under the lock, so the caller can compare it while deliveries still go
    // on.
    std::vector<std::string> lines() {
        std::lock_guard lock(state_->mutex);
        return state_->lines;
    }

private:
    struct State {
        std::mutex mutex;
        DispatchSemaphore arrived;
        std::vector<std::string> lines;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Expected lines follow the matching rule. alphaOnly needs name note and object alpha (posts 1 and
// 6). anyObject needs name note with any object (1, 2, 4, 5, 6). everyNameBeta needs object beta
// with any name (2, 3, 7). Post 4 has no object, so only the any-object observer gets it.
TEST_F(DistributedNotificationCenterTest, ObserversGetWhatMatchesTheirNameAndObjectInPostingOrder) {
    DistributedNotificationCenter poster, receiver;
    Inbox alphaOnly, anyObject, everyNameBeta;
    const auto queue = DispatchQueue::makeSerial("test.observers");
    auto first = receiver.addObserver("note", "alpha", queue, alphaOnly.handler());
    // Per the header, this suspension behaviour is accepted but does not change delivery.
    auto second = receiver.addObserver("note", std::nullopt, queue, anyObject.handler(),
                                       NotificationSuspensionBehavior::DeliverImmediately);
    auto third = receiver.addObserver("", "beta", queue, everyNameBeta.handler());
    ASSERT_TRUE(first.isValid() && second.isValid() && third.isValid());

    // Every post asks for immediate delivery; the error's description is printed only when a post
    // fails.
    const auto post = [&](const char* name, std::optional<std::string> object, int value) {
        Ref<Error> error;
        EXPECT_TRUE(poster.post(name, object, Dictionary{{Value("value"), Value(value)}}, true, &error))
            << describe(error);
    };
    post("note", "alpha", 1);
    post("note", "beta", 2);
    post("other", "beta", 3);
    post("note", std::nullopt, 4);
    post("note", "gamma", 5);
    // Last ones that each observer matches: anything unexpected would have come before them.
    post("note", "alpha", 6);
    post("other", "beta", 7);

    // The counts equal the expected sizes, so each wait ends on that observer's last matching
    // post.
    ASSERT_TRUE(alphaOnly.wait(2));
    ASSERT_TRUE(anyObject.wait(5));
    ASSERT_TRUE(everyNameBeta.wait(3));
    EXPECT_EQ(alphaOnly.lines(), (std::vector<std::string>{"note alpha 1", "note alpha 6"}));
    EXPECT_EQ(anyObject.lines(),
              (std::vector<std::string>{"note alpha 1", "note beta 2", "note - 4", "note gamma 5", "note alpha 6"}));
    EXPECT_EQ(everyNameBeta.lines(), (std::vector<std::string>{"note beta 2", "other beta 3", "other beta 7"}));
}

// Each refusal is identified by its error code: an empty name gives InvalidName, a UUID in the
// user info gives NotCodable, and a blob of exactly kMaxPayload bytes, plus the archive around it,
// gives MessageTooLarge.
TEST_F(DistributedNotificationCenterTest, PostsThatCannotTravelAreRefused) {
    DistributedNotificationCenter center;
    Ref<Error> error;
    EXPECT_FALSE(center.post("", std::nullopt, {}, false, &error));
    EXPECT_TRUE(isIPCError(error, IPCErrorCode::InvalidName));
    EXPECT_FALSE(center.post("note", std::nullopt, Dictionary{{Value("id"), Value(UUID::random())}}, false, &error));
    EXPECT_TRUE(isIPCError(error, IPCErrorCode::NotCodable)) << describe(error);
    const Value huge(Data(std::vector<std::uint8_t>(DistributedNotificationCenter::kMaxPayload, 1)));
    EXPECT_FALSE(center.post("note", std::nullopt, Dictionary{{Value("blob"), huge}}, false, &error));
    EXPECT_TRUE(isIPCError(error, IPCErrorCode::MessageTooLarge)) << describe(error);
}

// The receiver has a socket only while it observes something, so its path is read after
// addObserver and checked again after the token is invalidated.
TEST_F(DistributedNotificationCenterTest, SocketsOfGoneObserversAreCleanedUp) {
    DistributedNotificationCenter poster, receiver;
    Inbox inbox;
    auto token = receiver.addObserver("note", std::nullopt, nullptr, inbox.handler());
    const std::string ownSocket = receiver.socketPath();
    ASSERT_FALSE(ownSocket.empty());

    // A socket whose process died without cleaning up: bound once, then closed.
    const auto folder = runtimeSubdirectory("notify");
    // The name follows the pid-random pattern of the folder, so the poster sends to it like any
    // observer's socket.
    const std::string stale = *folder + "/999999-dead.sock";
    {
        FileDescriptor socket(::socket(AF_UNIX, SOCK_DGRAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, stale.c_str());
        // Leaving the block closes the socket but leaves its file in the folder, so the kernel
        // refuses datagrams sent to that path, as it would for a killed process.
        ASSERT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ASSERT_TRUE(poster.post("note", std::nullopt, Dictionary{{Value("value"), Value(1)}}));
    // The poster removes the refused socket during the same post, so the check can follow right
    // after post returns.
    EXPECT_NE(::access(stale.c_str(), F_OK), 0) << "the stale socket is still there";
    ASSERT_TRUE(inbox.wait(1));

    // Invalidating the only token removes the receiver's last observer and its socket. The second
    // post then has no receiver socket to reach, so the inbox keeps one line.
    token.invalidate();
    EXPECT_NE(::access(ownSocket.c_str(), F_OK), 0) << "the last observer's removal leaves its socket behind";
    EXPECT_TRUE(receiver.socketPath().empty());
    ASSERT_TRUE(poster.post("note", std::nullopt, Dictionary{{Value("value"), Value(2)}}));
    EXPECT_EQ(inbox.lines().size(), 1u);
}

// 2000 posts stay under kMaxBacklog (4096), so none may be dropped. The handler compares each
// value with the count received so far, so value i must be the i-th delivery.
TEST_F(DistributedNotificationCenterTest, ABurstLargerThanAReceiversQueueArrivesWhole) {
    DistributedNotificationCenter poster, receiver;
    struct Tally {
        std::atomic<int> received{0}, outOfOrder{0};
        DispatchSemaphore all;
    };
    // Shared so the handler's copy outlives this scope if deliveries come late.
    auto tally = std::make_shared<Tally>();
    constexpr int kBurst = 2000;
    auto token = receiver.addObserver("burst", std::nullopt, DispatchQueue::makeSerial("test.burst"),
                                      [tally](const DistributedNotification& note) {
                                          if (note.userInfo["value"].int64Value() != tally->received.load()) {
                                              tally->outOfOrder++;
                                          }
                                          if (++tally->received == kBurst) tally->all.signal();
                                      });
    for (int i = 0; i < kBurst; ++i) ASSERT_TRUE(poster.post("burst", std::nullopt, Dictionary{{Value("value"), Value(i)}}));
    ASSERT_TRUE(tally->all.wait(patience()));
    EXPECT_EQ(tally->outOfOrder.load(), 0);
}

// The peer arguments give name, object and a count equal to the lines expected from that peer. As
// the expected lines show, "*" matches anything: the first peer gets posts 1 and 5, the second
// every work post (1, 2, 4, 5), and the third every beta post (2, 3, 6).
TEST_F(DistributedNotificationCenterTest, ThreeObservingProcessesGetWhatTheirFiltersLetThrough) {
    std::vector<std::unique_ptr<PeerProcess>> observers;
    observers.push_back(std::make_unique<PeerProcess>(std::vector<std::string>{"observe", "work", "alpha", "2"}));
    observers.push_back(std::make_unique<PeerProcess>(std::vector<std::string>{"observe", "work", "*", "4"}));
    observers.push_back(std::make_unique<PeerProcess>(std::vector<std::string>{"observe", "*", "beta", "3"}));
    // Posting starts only after every peer reports ready, so none misses an early notification.
    for (auto& observer : observers) ASSERT_EQ(observer->waitFor("ready"), "ready");
    auto& center = DistributedNotificationCenter::defaultCenter();
    const auto post = [&](const char* name, std::optional<std::string> object, int value) {
        ASSERT_TRUE(center.post(name, object, Dictionary{{Value("value"), Value(value)}}, true));
    };
    post("work", "alpha", 1);
    post("work", "beta", 2);
    post("idle", "beta", 3);
    post("work", std::nullopt, 4);
    post("work", "alpha", 5);
    post("idle", "beta", 6);
    const std::vector<std::vector<std::string>> expected = {
        {"got work alpha 1", "got work alpha 5"},
        {"got work alpha 1", "got work beta 2", "got work - 4", "got work alpha 5"},
        {"got work beta 2", "got idle beta 3", "got idle beta 6"},
    };
    for (std::size_t i = 0; i < observers.size(); ++i) {
        std::vector<std::string> got;
        // Reads exactly the expected number of lines, then requires the peer to exit successfully.
        for (std::size_t n = 0; n < expected[i].size(); ++n) got.push_back(observers[i]->readLine());
        EXPECT_EQ(got, expected[i]) << "observer " << i;
        EXPECT_TRUE(observers[i]->wait().succeeded()) << "observer " << i;
    }
}

}  // namespace
}  // namespace pf::test
