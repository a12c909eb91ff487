/*
 * Tests the vnode source against real file-system changes in a fresh temporary folder. The fixture
 * opens the item with O_PATH, creates a source on the global queue, and its handler merges each
 * reported data() into a mutex-guarded set and signals a semaphore that waitFor blocks on. A
 * parameterized suite pairs each change with the events it must and must not report. Further tests
 * follow a moved item, filter the requested events, watch folders, unmount, cancel and pass a bad
 * descriptor. The fixture cancels the source and waits for its cancel handler before removing the
 * folder, because the event handler captures the fixture.
 */
#include "Platform/Dispatch/DispatchVnodeSource.h"

#include "Platform/Dispatch/DispatchSemaphore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace pf {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A temporary folder holding one watched item, and the events its source reported.
class VnodeFixture {
public:
    VnodeFixture() {
        char pattern[] = "/tmp/pf-vnode-XXXXXX";
        // mkdtemp fills in the XXXXXX of the local array and returns it, so the path is copied
        // into folder_ before the array goes out of scope.
        folder_ = mkdtemp(pattern);
    }
    ~VnodeFixture() {
        if (source_ != nullptr) {
            cancelAndWait();
        }
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // The handler uses this fixture: no event handler may run once it is gone.
    void cancelAndWait() {
        // Skipped once cancelled, as after the cancel test has already waited, since the cancel
        // handler runs only once and a second wait would only time out.
        if (!source_->isCancelled()) {
            source_->cancel();
            // The 30-second deadline turns a lost cancellation into a failed expectation instead
            // of a hung test.
            EXPECT_TRUE(cancelled_.wait(dispatchTimeAfter(30s)));
        }
    }

    fs::path path(const char* name) const { return folder_ / name; }

    void createFile(const char* name, const std::string& contents) {
        const int fd = open(path(name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, contents.data(), contents.size()),
                  static_cast<ssize_t>(contents.size()));
        close(fd);
    }

    void watch(const fs::path& item, VnodeEvent events) {
        // An O_PATH descriptor is enough because the source keeps a duplicate, so the test's own
        // copy can be closed right after create().
        const int fd = open(item.c_str(), O_PATH | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        source_ = DispatchVnodeSource::create(fd, events, DispatchQueue::global());
        close(fd);  // the source holds its own descriptor
        ASSERT_NE(source_, nullptr);
        // data() holds the events gathered since the handler last ran, so they are ORed in: events
        // split over several handler runs still add up to the full set.
        source_->setEventHandler([this] {
            std::lock_guard lock(mutex_);
            seen_ |= static_cast<VnodeEvent>(source_->data());
            changed_.signal();
        });
        source_->setCancelHandler([cancelled = cancelled_] { cancelled.signal(); });
        // Both handlers are set before resume(), and events between create() and this resume are
        // delivered at it, so nothing is missed.
        source_->resume();
    }

    // Waits until every expected event has been reported; returns all reported so far.
    VnodeEvent waitFor(VnodeEvent expected) {
        const DispatchTime deadline = dispatchTimeAfter(30s);
        for (;;) {
            const VnodeEvent seen = this->seen();
            // A signal for some other event loops back to check again; the loop ends once every
            // expected bit is present or the wait reaches the deadline. With write|extend expected
            // and a first run reporting only write, it waits once more.
            if ((seen & expected) == expected || !changed_.wait(deadline)) {
                return seen;
            }
        }
    }

    VnodeEvent seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    // Clears the gathered set so that a later waitFor judges only changes made afterwards.
    void forget() {
        std::lock_guard lock(mutex_);
        seen_ = VnodeEvent::none;
    }

private:
    fs::path folder_;
    std::shared_ptr<DispatchVnodeSource> source_;
    mutable std::mutex mutex_;
    VnodeEvent seen_ = VnodeEvent::none;
    DispatchSemaphore changed_;
    DispatchSemaphore cancelled_;
};

// Joins the names of the set bits with "|" in table order, so write plus extend gives
// "write|extend" and an empty set gives "none"; comparing these strings makes failures readable.
std::string describe(VnodeEvent events) {
    static const std::pair<VnodeEvent, const char*> names[] = {
        {VnodeEvent::delete_, "delete"}, {VnodeEvent::write, "write"},
        {VnodeEvent::extend, "extend"},  {VnodeEvent::attributes, "attributes"},
        {VnodeEvent::link, "link"},      {VnodeEvent::rename, "rename"},
        {VnodeEvent::revoke, "revoke"}};
    std::string text;
    for (const auto& [event, name] : names) {
        if (any(events & event)) {
            text += text.empty() ? name : std::string("|") + name;
        }
    }
    return text.empty() ? "none" : text;
}

// Every bit of expected must be reported and no bit of absent; prepare runs before the watch
// starts, so its own changes are never seen.
struct FileChange {
    const char* name;
    std::function<void(VnodeFixture&)> change;
    VnodeEvent expected;
    VnodeEvent absent;
    std::function<void(VnodeFixture&)> prepare = [](VnodeFixture&) {};
};

class VnodeFileChangeTest : public testing::TestWithParam<FileChange> {};

TEST_P(VnodeFileChangeTest, ReportsTheChange) {
    VnodeFixture fixture;
    fixture.createFile("item", "0123456789");
    GetParam().prepare(fixture);
    fixture.watch(fixture.path("item"), VnodeEvent::all);
    GetParam().change(fixture);
    const VnodeEvent seen = fixture.waitFor(GetParam().expected);
    // Masking with expected ignores extra events that a change also causes, such as attributes.
    EXPECT_EQ(describe(seen & GetParam().expected), describe(GetParam().expected));
    // Only events reported by the time the expected ones arrived are checked; nothing later is
    // waited for.
    EXPECT_EQ(describe(seen & GetParam().absent), "none");
}

void openAndWrite(VnodeFixture& fixture, int flags, const std::string& text) {
    const int fd = open(fixture.path("item").c_str(), O_WRONLY | O_CLOEXEC | flags);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
}

// The item starts at 10 bytes. OverwriteInPlace writes 3 bytes at offset 0 and leaves the size at
// 10, so write without extend; Append takes it to 14 (extend); Truncate shrinks it to 2. HardLink
// raises the link count from 1 to 2; Unlink takes it from 1 to 0 (delete and link);
// UnlinkOneOfTwoNames starts at 2 after prepare and ends at 1, so link without delete.
INSTANTIATE_TEST_SUITE_P(
    Changes, VnodeFileChangeTest,
    testing::Values(
        FileChange{"OverwriteInPlace", [](VnodeFixture& f) { openAndWrite(f, 0, "abc"); },
                   VnodeEvent::write, VnodeEvent::extend | VnodeEvent::delete_},
        FileChange{"Append", [](VnodeFixture& f) { openAndWrite(f, O_APPEND, "more"); },
                   VnodeEvent::write | VnodeEvent::extend, VnodeEvent::delete_},
        FileChange{"Truncate",
                   [](VnodeFixture& f) { ASSERT_EQ(truncate(f.path("item").c_str(), 2), 0); },
                   VnodeEvent::write, VnodeEvent::extend},
        FileChange{"Chmod",
                   [](VnodeFixture& f) { ASSERT_EQ(chmod(f.path("item").c_str(), 0600), 0); },
                   VnodeEvent::attributes, VnodeEvent::write | VnodeEvent::link},
        FileChange{"ExtendedAttribute",
                   [](VnodeFixture& f) {
                       ASSERT_EQ(setxattr(f.path("item").c_str(), "user.test", "1", 1, 0), 0);
                   },
                   VnodeEvent::attributes, VnodeEvent::write},
        FileChange{"HardLink",
                   [](VnodeFixture& f) {
                       ASSERT_EQ(link(f.path("item").c_str(), f.path("other").c_str()), 0);
                   },
                   VnodeEvent::link, VnodeEvent::delete_ | VnodeEvent::rename},
        FileChange{"Rename",
                   [](VnodeFixture& f) {
                       ASSERT_EQ(rename(f.path("item").c_str(), f.path("renamed").c_str()), 0);
                   },
                   VnodeEvent::rename, VnodeEvent::delete_},
        FileChange{"Unlink", [](VnodeFixture& f) { ASSERT_EQ(unlink(f.path("item").c_str()), 0); },
                   VnodeEvent::delete_ | VnodeEvent::link, VnodeEvent::rename},
        FileChange{"UnlinkOneOfTwoNames",
                   [](VnodeFixture& f) { ASSERT_EQ(unlink(f.path("item").c_str()), 0); },
                   VnodeEvent::link, VnodeEvent::delete_,
                   [](VnodeFixture& f) {
                       ASSERT_EQ(link(f.path("item").c_str(), f.path("other").c_str()), 0);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// The item is moved into a subfolder; writes and the unlink through its new name must still be
// reported, because the watch follows the item and not its path.
TEST(DispatchVnodeSourceTest, FollowsTheItemThroughRenames) {
    VnodeFixture fixture;
    fixture.createFile("item", "x");
    fixture.watch(fixture.path("item"), VnodeEvent::all);
    ASSERT_EQ(mkdir(fixture.path("elsewhere").c_str(), 0755), 0);
    ASSERT_EQ(rename(fixture.path("item").c_str(), fixture.path("elsewhere/moved").c_str()), 0);
    ASSERT_TRUE(any(fixture.waitFor(VnodeEvent::rename) & VnodeEvent::rename));
    // Clears the rename so that the exact "write|extend" comparison below sees only the append.
    fixture.forget();
    const int fd = open(fixture.path("elsewhere/moved").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_EQ(write(fd, "grown", 5), 5);
    close(fd);
    EXPECT_EQ(describe(fixture.waitFor(VnodeEvent::write | VnodeEvent::extend)), "write|extend");
    ASSERT_EQ(unlink(fixture.path("elsewhere/moved").c_str()), 0);
    EXPECT_TRUE(any(fixture.waitFor(VnodeEvent::delete_) & VnodeEvent::delete_));
}

// Only rename is requested, so the chmod and the append must not reach the handler, and the
// gathered set is exactly rename.
TEST(DispatchVnodeSourceTest, ReportsOnlyTheRequestedEvents) {
    VnodeFixture fixture;
    fixture.createFile("item", "x");
    fixture.watch(fixture.path("item"), VnodeEvent::rename);
    ASSERT_EQ(chmod(fixture.path("item").c_str(), 0600), 0);
    openAndWrite(fixture, O_APPEND, "more");
    ASSERT_EQ(rename(fixture.path("item").c_str(), fixture.path("renamed").c_str()), 0);
    EXPECT_EQ(describe(fixture.waitFor(VnodeEvent::rename)), "rename");
}

TEST(DispatchVnodeSourceTest, FolderReportsEntryChangesAndSubfolders) {
    VnodeFixture fixture;
    const fs::path folder = fixture.path("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    fixture.watch(folder, VnodeEvent::all);
    // Creating an entry changes the folder's entries, which is reported as write.
    ASSERT_EQ(close(open((folder / "entry").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)), 0);
    EXPECT_TRUE(any(fixture.waitFor(VnodeEvent::write) & VnodeEvent::write));
    fixture.forget();
    // A new subfolder's ".." entry raises the folder's link count, which is reported as link.
    ASSERT_EQ(mkdir((folder / "sub").c_str(), 0755), 0);
    EXPECT_TRUE(any(fixture.waitFor(VnodeEvent::link) & VnodeEvent::link));
}

// Removing a folder sends the folder itself no event while a descriptor holds it.
TEST(DispatchVnodeSourceTest, RemovedFolderReportsDeleteAlsoAfterMoving) {
    // Each pass uses a fresh fixture. In place, the watch on the folder's parent sees the removal;
    // moved first, the source must have moved that watch to "elsewhere".
    for (const bool moveFirst : {false, true}) {
        VnodeFixture fixture;
        ASSERT_EQ(mkdir(fixture.path("folder").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(fixture.path("elsewhere").c_str(), 0755), 0);
        fixture.watch(fixture.path("folder"), VnodeEvent::all);
        fs::path folder = fixture.path("folder");
        if (moveFirst) {
            fs::path moved = fixture.path("elsewhere") / "moved";
            ASSERT_EQ(rename(folder.c_str(), moved.c_str()), 0);
            ASSERT_TRUE(any(fixture.waitFor(VnodeEvent::rename) & VnodeEvent::rename));
            folder = moved;
        }
        ASSERT_EQ(rmdir(folder.c_str()), 0);
        EXPECT_TRUE(any(fixture.waitFor(VnodeEvent::delete_) & VnodeEvent::delete_))
            << (moveFirst ? "after moving" : "in place");
    }
}

TEST(DispatchVnodeSourceTest, UnmountRevokesTheItem) {
    VnodeFixture fixture;
    const fs::path mountPoint = fixture.path("mount");
    ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
    // Mounting tmpfs needs privileges, so the test is skipped when mount fails.
    if (mount("pf-vnode-test", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "mounting needs privileges this run does not have";
    }
    ASSERT_EQ(close(open((mountPoint / "item").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)), 0);
    fixture.watch(mountPoint / "item", VnodeEvent::revoke);
    // MNT_DETACH detaches the mount even though the source still holds a descriptor on the item
    // there.
    ASSERT_EQ(umount2(mountPoint.c_str(), MNT_DETACH), 0);
    EXPECT_EQ(describe(fixture.waitFor(VnodeEvent::revoke)), "revoke");
}

TEST(DispatchVnodeSourceTest, CancelStopsEventsAndRunsTheCancellationHandler) {
    VnodeFixture fixture;
    fixture.createFile("item", "x");
    fixture.watch(fixture.path("item"), VnodeEvent::all);
    // Once cancelAndWait returns, the cancel handler has run, so the append below must produce no
    // event; the 30 ms sleep gives a late event time to show up.
    fixture.cancelAndWait();
    openAndWrite(fixture, O_APPEND, "more");
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(describe(fixture.seen()), "none");
}

TEST(DispatchVnodeSourceTest, MissingItemGivesNoSource) {
    // Cleared first, so EBADF can only come from create().
    errno = 0;
    EXPECT_EQ(DispatchVnodeSource::create(-1, VnodeEvent::all, DispatchQueue::global()), nullptr);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace pf
