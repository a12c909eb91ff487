/*
 * Checks where the runtime and socket folders end up and when they are refused, with the
 * environment set up by the sandbox fixture; the expected paths show it leads to the sandbox's
 * "run", tmp and home folders. The tests cover the default path and an override, refusal of open,
 * linked, non-folder and foreign-owned paths, and the mkdtemp fallback with its record, including
 * replacement of a record or folder that is no longer private. They also cover the short socket
 * folder that service listeners and notification observers both use.
 */
#include "Platform/IPC/RuntimeDirectory.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/IPC/Connection.h"
#include "Platform/IPC/DistributedNotificationCenter.h"
#include "Platform/IPC/IPCError.h"
#include "Platform/IPC/Listener.h"
#include "Platform/System/Tests/Sandbox.h"

namespace pf::test {
namespace {

class RuntimeDirectoryTest : public SandboxedTest {};

// The default folder must be private (0700). An override given with a trailing slash must come
// back trimmed.
TEST_F(RuntimeDirectoryTest, IsMadePrivateWhereTheEnvironmentSays) {
    Ref<Error> error;
    auto folder = runtimeDirectory(&error);
    ASSERT_TRUE(folder) << error->description();
    EXPECT_EQ(*folder, sandbox.path("run/quorix"));
    struct stat status {};
    ASSERT_EQ(::stat(folder->c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    ::setenv("QUORIX_RUNTIME_DIR", sandbox.path("own/deeper/").c_str(), 1);
    folder = runtimeDirectory(&error);
    ASSERT_TRUE(folder) << error->description();
    EXPECT_EQ(*folder, sandbox.path("own/deeper"));
}

TEST_F(RuntimeDirectoryTest, IsRefusedWhenOthersCouldReachIt) {
    const std::string loose = sandbox.path("loose"), link = sandbox.path("link"), file = sandbox.path("file");
    // chmod follows mkdir because the umask may have stripped bits from the mode mkdir was given.
    ASSERT_EQ(::mkdir(loose.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(loose.c_str(), 0755), 0);
    // The link points at a genuine private folder, yet it is refused because lstat does not follow
    // it.
    ASSERT_EQ(::symlink(sandbox.path("run").c_str(), link.c_str()), 0);
    ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    std::vector<std::string> refused = {loose, link, file};
    // Only root can give a folder to another user, so the foreign-owner case runs only as root.
    if (::geteuid() == 0) {
        const std::string foreign = sandbox.path("foreign");
        ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        refused.push_back(foreign);
    }
    for (const auto& path : refused) {
        ::setenv("QUORIX_RUNTIME_DIR", path.c_str(), 1);
        Ref<Error> error;
        EXPECT_FALSE(runtimeDirectory(&error)) << path;
        EXPECT_TRUE(isIPCError(error, IPCErrorCode::InsecureRuntimeFolder)) << path << ": "
                                                                            << (error ? error->description() : "");
    }
}

// With no session folder, folders planted at guessable names must be ignored in favour of a fresh
// folder made by mkdtemp.
TEST_F(RuntimeDirectoryTest, WithoutASessionRuntimeFolderNoFolderSomeoneElseCouldMakeFirstIsUsed) {
    ::unsetenv("XDG_RUNTIME_DIR");
    const std::string uid = std::to_string(::geteuid());
    // Folders an attacker made beforehand where a predictable name would be: open to others,
    // and (as root can show) owned by someone else.
    std::vector<std::string> planted;
    auto plant = [&](const std::string& path, mode_t mode, uid_t owner) {
        // A folder that already exists is not planted, so it is neither changed nor removed
        // afterwards.
        if (::mkdir(path.c_str(), 0700) != 0)
            return;  // already there: must be left alone anyway
        ::chmod(path.c_str(), mode);
        if (owner != ::geteuid()) {
            ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
        }
        planted.push_back(path);
    };
    plant("/tmp/quorix-" + uid, 0777, ::geteuid());
    // As root, the folder is planted private but owned by another user. Otherwise it is planted
    // open to everyone.
    plant(sandbox.tmp() + "/quorix-" + uid, ::geteuid() == 0 ? 0700 : 0777,
          ::geteuid() == 0 ? 65534 : ::geteuid());

    Ref<Error> error;
    const auto folder = runtimeDirectory(&error);
    // The planted folders are removed before the assertions so that a failing ASSERT cannot leave
    // them behind.
    for (const auto& path : planted)
        ::rmdir(path.c_str());
    ASSERT_TRUE(folder) << error->description();
    EXPECT_NE(*folder, "/tmp/quorix-" + uid);
    EXPECT_NE(*folder, sandbox.tmp() + "/quorix-" + uid);
    // The expected prefix shows the sandbox points TMPDIR at its tmp folder.
    EXPECT_TRUE(folder->starts_with(sandbox.tmp() + "/quorix-")) << *folder;
    struct stat status {};
    ASSERT_EQ(::lstat(folder->c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(status.st_uid, ::geteuid());
    const std::string record = sandbox.home() + "/.local/state/quorix-runtime/folder";
    ASSERT_EQ(::lstat(record.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // The user's other processes find it again through the record.
    EXPECT_EQ(runtimeDirectory(), folder);

    // A recorded folder opened to others, or a record others could have written, is replaced
    // by a new private folder.
    ASSERT_EQ(::chmod(folder->c_str(), 0755), 0);
    const auto replaced = runtimeDirectory(&error);
    ASSERT_TRUE(replaced) << error->description();
    EXPECT_NE(*replaced, *folder);
    // Mode 0620 gives the group write access to the record, so the record is distrusted and
    // replaced. The next call must then find the replacement.
    ASSERT_EQ(::chmod(record.c_str(), 0620), 0);
    const auto again = runtimeDirectory(&error);
    ASSERT_TRUE(again) << error->description();
    EXPECT_NE(*again, *replaced);
    EXPECT_EQ(runtimeDirectory(), again);
}

TEST_F(RuntimeDirectoryTest, ALongRuntimeFolderGetsAShortSocketFolderThatServicesAndNotificationsShare) {
    // The 80 extra characters push the runtime path well past 40 bytes, which forces a short
    // socket folder.
    const std::string deep = sandbox.path("a-runtime-folder-far-too-deep-for-a-socket-address/" + std::string(80, 'x'));
    ::setenv("QUORIX_RUNTIME_DIR", deep.c_str(), 1);
    Ref<Error> error;
    const auto folder = socketDirectory(&error);
    ASSERT_TRUE(folder) << error->description();
    EXPECT_TRUE(folder->starts_with("/tmp/qx-")) << *folder;
    EXPECT_NE(*folder, "/tmp/qx-" + std::to_string(::geteuid())) << "a name nobody can guess";
    EXPECT_EQ(socketDirectory(), folder);  // the same folder on every call
    struct stat status {};
    ASSERT_EQ(::lstat(folder->c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    const auto path = serviceSocketPath("com.quorix.RemoteConfigurationService", &error);
    ASSERT_TRUE(path) << error->description();
    EXPECT_EQ(*path, *folder + "/com.quorix.RemoteConfigurationService.socket");

    {
        // A service and its client meet there; so do a notification and its observer.
        struct Accepting : ListenerDelegate {
            // The connection is resumed and the semaphore signalled as soon as the listener offers
            // it, so the test can wait on acceptance alone.
            bool shouldAcceptNewConnection(Listener&, const Ref<Connection>& connection) override {
                connection->resume();
                accepted.signal();
                return true;
            }
            DispatchSemaphore accepted;
        };
        const auto delegate = std::make_shared<Accepting>();
        const auto listener = Listener::makeWithServiceName("com.quorix.RemoteConfigurationService", &error);
        ASSERT_TRUE(listener) << error->description();
        listener->setDelegate(delegate);
        listener->resume();
        const auto connection = Connection::makeWithServiceName("com.quorix.RemoteConfigurationService");
        Interface remote("test");
        remote.addMethod("ping", 0);
        connection->setRemoteInterface(remote);
        connection->resume();
        // A send gets no reply, so arrival is confirmed only through the delegate's semaphore.
        connection->remoteProxy().send("ping", Array{});
        EXPECT_TRUE(delegate->accepted.wait(dispatchTimeAfter(std::chrono::seconds(60))));
        connection->invalidate();
        listener->invalidate();

        DistributedNotificationCenter poster, receiver;
        DispatchSemaphore received;
        auto token = receiver.addObserver("note", std::nullopt, DispatchQueue::makeSerial("test.notes"),
                                          [&](const auto&...) { received.signal(); }, NotificationSuspensionBehavior::DeliverImmediately);
        ASSERT_TRUE(token.isValid());
        // The observer's socket must lie in the same short folder that services use.
        EXPECT_TRUE(receiver.socketPath().starts_with(*folder));
        EXPECT_TRUE(poster.post("note", std::nullopt, {}, true, &error));
        EXPECT_TRUE(received.wait(dispatchTimeAfter(std::chrono::seconds(60))));
    }
    // The short folder lies under /tmp, outside the sandbox, so it is removed explicitly.
    std::filesystem::remove_all(*folder);
}

}  // namespace
}  // namespace pf::test
