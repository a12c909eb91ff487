/*
 * Exercises KTFileMonitor against real files in temporary folders: writes, appends, permission
 * changes, hard links, renames, unlinks and a lazy unmount. Each case attaches a recording
 * observer and waits for the named calls it expects. The tests check the flags and URLs passed,
 * that the watch follows an item through a move, that it ends after delete or revoke with one
 * invalidation, and that removed observers and released monitors leave nothing behind.
 */
#include "Toolkit/Helpers/FileMonitoring/KTFileMonitor.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/System/FileReference.h"
#include "Toolkit/Helpers/FileMonitoring/Tests/FileMonitorTestSupport.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using kt::test::Folder;
using kt::test::RecordingObserver;

// addObserver is asynchronous, so an empty sync on the internal queue makes sure the observer is
// registered before the test changes the file.
pf::Ref<KTFileMonitor> watched(const fs::path& path, const std::shared_ptr<RecordingObserver>& observer) {
    auto monitor = KTFileMonitor::makeWithURL(pf::URL::fileURLWithPath(path.string()));
    if (monitor) {
        monitor->addObserver(observer);
        monitor->internalQueue()->sync([] {});  // the observer is in place
    }
    return monitor;
}

struct EventCase {
    const char* name;
    std::function<void(const fs::path& item)> change;
    const char* expectedCall;
    unsigned long expectedFlag;
};

TEST(KTFileMonitorTest, TableOfEventsOnARealFile) {
    // Each row changes the file one way and names the specific observer call and flag bit it must
    // produce.
    const EventCase cases[] = {
        {"write in place", [](const fs::path& p) { kt::test::writeFile(p, "ab", 0); }, "write", KTFileEventWrite},
        {"append", [](const fs::path& p) { kt::test::writeFile(p, "more", O_APPEND); }, "extend", KTFileEventExtend},
        {"chmod", [](const fs::path& p) { ASSERT_EQ(::chmod(p.c_str(), 0600), 0); }, "attributes",
         KTFileEventAttributes},
        {"hard link", [](const fs::path& p) { ASSERT_EQ(::link(p.c_str(), (p.string() + "-link").c_str()), 0); },
         "link", KTFileEventLinkCount},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a fresh folder and item, so the events of one row can't leak into the
        // next.
        Folder folder;
        const fs::path item = folder.file("item", "0123456789");
        auto observer = std::make_shared<RecordingObserver>();
        auto monitor = watched(item, observer);
        ASSERT_NE(monitor, nullptr);
        c.change(item);
        const auto call = observer->waitFor(c.expectedCall);
        ASSERT_TRUE(call);
        EXPECT_EQ(call->url, monitor->fileReferenceURL());
        const auto change = observer->waitFor("change");
        ASSERT_TRUE(change);
        // Several bits may arrive together, so only the expected bit is required among all the
        // flags recorded.
        EXPECT_NE(observer->allFlags() & c.expectedFlag, 0u);
        EXPECT_EQ(observer->count("delete"), 0u);
        EXPECT_TRUE(monitor->isWatching());
    }
}

TEST(KTFileMonitorTest, RenameReportsOldAndNewPathAndFollowsTheItem) {
    Folder folder;
    const fs::path item = folder.file("item", "x");
    fs::create_directory(folder.path() / "elsewhere");
    auto observer = std::make_shared<RecordingObserver>();
    auto monitor = watched(item, observer);
    ASSERT_NE(monitor, nullptr);
    const fs::path moved = folder.path() / "elsewhere" / "moved";
    // The move goes into another directory, so both the old and new paths differ in their folder
    // as well as their name.
    fs::rename(item, moved);
    const auto move = observer->waitFor("move");
    ASSERT_TRUE(move);
    EXPECT_EQ(move->from.path(), item.string());
    EXPECT_EQ(move->to.path(), moved.string());
    EXPECT_NE(observer->allFlags() & KTFileEventRename, 0u);
    EXPECT_EQ(monitor->filePathURL().path(), moved.string());
    // Appending at the new path is still heard, which shows the watch follows the item and not its
    // old path.
    kt::test::writeFile(moved, "grown", O_APPEND);
    EXPECT_TRUE(observer->waitFor("extend"));
}

// The monitor's own file reference keeps the item open, and so may anybody else's: the
// unlink must still be told as a deletion, followed by the end of the watch.
TEST(KTFileMonitorTest, DeletionIsReportedWhileReferencesHoldTheItemAndEndsTheWatch) {
    for (const bool extraReference : {false, true}) {
        SCOPED_TRACE(extraReference ? "another O_PATH descriptor held" : "only the monitor's reference");
        Folder folder;
        const fs::path item = folder.file("item", "x");
        // The extra O_PATH descriptor keeps the item open after the unlink, like another process
        // holding it would.
        const int held = extraReference ? ::open(item.c_str(), O_PATH | O_CLOEXEC) : -1;
        auto observer = std::make_shared<RecordingObserver>();
        auto monitor = watched(item, observer);
        ASSERT_NE(monitor, nullptr);
        ASSERT_EQ(::unlink(item.c_str()), 0);
        const auto deleted = observer->waitFor("delete");
        ASSERT_TRUE(deleted);
        EXPECT_EQ(deleted->from.path(), item.string());
        const auto invalidated = observer->waitFor("invalidate");
        ASSERT_TRUE(invalidated);
        // The invalidation carries the last known path, which is the unlinked one here.
        EXPECT_EQ(invalidated->url.path(), item.string());
        EXPECT_LT(observer->indexOf("delete"), observer->indexOf("invalidate"));
        EXPECT_FALSE(monitor->isWatching());
        // A new item at the same path is none of the monitor's business.
        folder.file("item", "new");
        kt::test::writeFile(item, "again", O_APPEND);
        // The 50 ms pause leaves room for any stray event on the new item to be recorded before
        // the counts are checked.
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(observer->count("write"), 0u);
        EXPECT_EQ(observer->count("invalidate"), 1u);
        if (held >= 0) ::close(held);
    }
}

TEST(KTFileMonitorTest, UnmountRevokesTheWatch) {
    Folder folder;
    const fs::path mountPoint = folder.path() / "mount";
    fs::create_directory(mountPoint);
    // Mounting tmpfs needs privileges, so the test is skipped where the mount fails.
    if (::mount("kt-file-monitor-test", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "mounting needs privileges this run does not have";
    }
    const fs::path item = mountPoint / "item";
    kt::test::writeFile(item, "x", O_CREAT);
    auto observer = std::make_shared<RecordingObserver>();
    auto monitor = watched(item, observer);
    ASSERT_NE(monitor, nullptr);
    // MNT_DETACH unmounts even though the monitor keeps the item open, and that revokes the watch.
    ASSERT_EQ(::umount2(mountPoint.c_str(), MNT_DETACH), 0);
    EXPECT_TRUE(observer->waitFor("revoke"));
    EXPECT_TRUE(observer->waitFor("invalidate"));
    EXPECT_FALSE(monitor->isWatching());
}

TEST(KTFileMonitorTest, NothingThereGivesNoMonitor) {
    Folder folder;
    EXPECT_EQ(KTFileMonitor::makeWithURL(pf::URL::fileURLWithPath((folder.path() / "absent").string())), nullptr);
}

TEST(KTFileMonitorTest, RemovedObserverHearsNothingAndReleasedMonitorLeavesNoDescriptor) {
    Folder folder;
    const fs::path item = folder.file("item", "x");
    // The descriptor count is taken before any monitor exists, as the baseline to come back to.
    const int before = kt::test::settledDescriptorCount();
    {
        auto kept = std::make_shared<RecordingObserver>();
        auto removed = std::make_shared<RecordingObserver>();
        auto monitor = watched(item, kept);
        ASSERT_NE(monitor, nullptr);
        monitor->addObserver(removed);
        // The add and the remove are both queued in order on the internal queue, so the write that
        // follows never finds `removed` registered.
        monitor->removeObserver(removed);
        monitor->internalQueue()->sync([] {});
        kt::test::writeFile(item, "more", O_APPEND);
        ASSERT_TRUE(kept->waitFor("extend"));
        EXPECT_EQ(removed->count("change"), 0u);
        EXPECT_EQ(monitor->observers().size(), 1u);
    }
    // The source closes its descriptor asynchronously after the monitor goes, so the count is
    // polled until it falls back to the baseline.
    EXPECT_TRUE(kt::test::eventually([&] { return kt::test::openDescriptorCount() <= before; }));
}

}  // namespace
