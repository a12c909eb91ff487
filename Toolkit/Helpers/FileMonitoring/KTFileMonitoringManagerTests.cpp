/*
 * Exercises the manager against real files in a temporary folder. It covers shared monitors,
 * recursive folder watching and the move paths it rebuilds, and flag filtering of block observers.
 * It also covers the release of unused monitors, removal after the item moved or was replaced,
 * deletion and invalidation, and concurrent registration. Tests settle by running an empty block
 * synchronously on the internal queue, which returns only after everything queued before it has
 * run. Events are awaited through RecordingObserver's waitFor and the eventually helper.
 */
#include "Toolkit/Helpers/FileMonitoring/KTFileMonitoringManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "Platform/System/FileReference.h"
#include "Toolkit/Helpers/FileMonitoring/Tests/FileMonitorTestSupport.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using kt::test::Folder;
using kt::test::RecordingObserver;

// A path URL, the form observers normally register with.
pf::URL urlOf(const fs::path& path) {
    return pf::URL::fileURLWithPath(path.string());
}

// Dereferences without a check, so the path must exist when this is called.
pf::URL referenceURLOf(const fs::path& path) {
    return *pf::FileReference::fileReferenceURL(urlOf(path));
}

// Each test has a manager of its own, so tables and monitors start empty.
class KTFileMonitoringManagerTest : public testing::Test {
protected:
    // On the serial queue an empty synchronous block returns only after every earlier queued
    // registration or event has run.
    void settle() const { manager->internalQueue()->sync([] {}); }

    Folder folder;
    pf::Ref<KTFileMonitoringManager> manager = KTFileMonitoringManager::make();
};

TEST_F(KTFileMonitoringManagerTest, TwoObserversOfOneItemShareOneMonitorAndBothHearEachWrite) {
    const fs::path item = folder.file("item", "x");
    auto first = std::make_shared<RecordingObserver>();
    auto second = std::make_shared<RecordingObserver>();
    manager->addObserver(first, urlOf(item), false);
    manager->addObserver(second, urlOf(item), false);
    settle();
    // One entry for two observers: the second add reused the first one's monitor.
    EXPECT_EQ(manager->monitoredURLs(), std::vector<pf::URL>{referenceURLOf(item)});
    // The append is expected to produce both a write and an extend event for each observer.
    kt::test::writeFile(item, "more", O_APPEND);
    for (const auto& observer : {first, second}) {
        const auto write = observer->waitFor("write");
        ASSERT_TRUE(write);
        EXPECT_EQ(write->url, referenceURLOf(item));  // observers hear of the item by reference
        EXPECT_TRUE(observer->waitFor("extend"));
    }
}

TEST_F(KTFileMonitoringManagerTest, RenamedEnclosingFolderIsToldAsAMoveOfTheBundle) {
    const fs::path applications = folder.path() / "Applications";
    const fs::path bundle = applications / "Vendor" / "Tool.app";
    folder.file("Applications/Vendor/Tool.app/Contents/Info.plist", "<plist/>");
    auto observer = std::make_shared<RecordingObserver>();
    // Recursive, so Vendor, Applications and the folders above them are watched for the bundle.
    manager->addObserver(observer, urlOf(bundle), true);
    settle();
    // Vendor's monitor reports the rename; forwardMove rebuilds the bundle's old path from
    // Vendor's old path plus "Tool.app".
    fs::rename(applications / "Vendor", applications / "Renamed");
    const auto move = observer->waitFor("move");
    ASSERT_TRUE(move);
    EXPECT_EQ(move->url, referenceURLOf(applications / "Renamed" / "Tool.app"));
    EXPECT_EQ(move->from.path(), bundle.string());
    EXPECT_EQ(move->to.path(), (applications / "Renamed" / "Tool.app").string());
    // Writes inside the renamed folder are the folder's, not the bundle's.
    EXPECT_EQ(observer->count("write"), 0u);
}

TEST_F(KTFileMonitoringManagerTest, NonRecursiveObserverIsNotToldOfFolderMoves) {
    const fs::path item = folder.file("outer/item", "x");
    auto recursive = std::make_shared<RecordingObserver>();
    auto plain = std::make_shared<RecordingObserver>();
    manager->addObserver(recursive, urlOf(item), true);
    manager->addObserver(plain, urlOf(item), false);
    settle();
    fs::rename(folder.path() / "outer", folder.path() / "moved");
    // The recursive observer's move shows the folder event was handled; the plain one has no
    // folders, so forEachObserver skipped it.
    ASSERT_TRUE(recursive->waitFor("move"));
    // A write after the move shows the plain observer is still registered and hears its item.
    kt::test::writeFile(folder.path() / "moved" / "item", "y", O_APPEND);
    ASSERT_TRUE(plain->waitFor("write"));
    EXPECT_EQ(plain->count("move"), 0u);
}

TEST_F(KTFileMonitoringManagerTest, BlockObserverHearsOnlyItsFlagsAndOnlyOfItsOwnItem) {
    const fs::path item = folder.file("outer/item", "x");
    std::atomic<unsigned long> heard{0};
    std::atomic<int> calls{0};
    // Recursive and limited to write events; the witness is a plain observer of the same item,
    // used to tell when events have been delivered.
    auto token = manager->addObserverOfURL(urlOf(item), true, KTFileEventWrite, [&](unsigned long flags) {
        heard |= flags;
        ++calls;
    });
    auto witness = std::make_shared<RecordingObserver>();
    manager->addObserver(witness, urlOf(item), false);
    settle();
    // A mode change is an attribute event: once the witness hears it, the settle lets any block
    // call run before calls is checked.
    ASSERT_EQ(::chmod(item.c_str(), 0600), 0);
    ASSERT_TRUE(witness->waitFor("attributes"));
    settle();
    EXPECT_EQ(calls.load(), 0);
    // A file created beside the item changes the enclosing folder, which is not passed on to the
    // item's observers; the append after it is the item's own write.
    folder.file("outer/sibling", "written into the enclosing folder");
    kt::test::writeFile(item, "y", O_APPEND);
    ASSERT_TRUE(kt::test::eventually([&] { return calls.load() > 0; }));
    EXPECT_NE(heard.load() & KTFileEventWrite, 0u);
    settle();
    const int afterOwnWrite = calls.load();
    folder.file("outer/another", "z");
    // Waits for further events, then sleeps and settles so any late delivery caused by the new
    // sibling would already have reached the block.
    ASSERT_TRUE(kt::test::eventually([&] { return witness->count("change") >= 2; }));
    std::this_thread::sleep_for(30ms);
    settle();
    EXPECT_EQ(calls.load(), afterOwnWrite);
    manager->removeObserver(token);
}

// The last observer leaving releases the item's monitor (and those of its folders); a later
// observer gets a new monitor and hears the item's events.
TEST_F(KTFileMonitoringManagerTest, UnobservedMonitorsAreReleasedAndObservingAgainReportsEvents) {
    const fs::path item = folder.file("outer/item", "x");
    // Descriptors counted before any monitor exists, to check that release really closes them.
    const int before = kt::test::settledDescriptorCount();
    auto first = std::make_shared<RecordingObserver>();
    manager->addObserver(first, urlOf(item), true);
    settle();
    EXPECT_GE(manager->monitoredURLs().size(), 2u);  // the item and its folders
    manager->removeObserver(first, urlOf(item), true);
    settle();
    // Removing the only recursive observer drops the item and every folder it counted.
    EXPECT_TRUE(manager->monitoredURLs().empty());
    EXPECT_TRUE(kt::test::eventually([&] { return kt::test::openDescriptorCount() <= before; }));

    auto again = std::make_shared<RecordingObserver>();
    // A fresh plain registration gets a new monitor; first, already removed, must hear nothing.
    manager->addObserver(again, urlOf(item), false);
    settle();
    kt::test::writeFile(item, "more", O_APPEND);
    EXPECT_TRUE(again->waitFor("write"));
    EXPECT_EQ(first->count("write"), 0u);
}

// An observer registered with a path can leave after the path stopped leading to its item:
// the item was renamed, a folder above it was, or another item took its place. Removal by
// the registration's token, or by the observer and the path it registered with, ends the
// registration all the same; an observer of the item now at that path stays.
TEST_F(KTFileMonitoringManagerTest, ObserversLeaveAfterTheirItemOrAFolderAboveItMoved) {
    enum class Move { Item, Folder, ItemReplaced };
    struct Case {
        const char* name;
        Move move;
        bool byToken;
    } cases[] = {
        {"item renamed, token", Move::Item, true},
        {"item renamed, observer and path", Move::Item, false},
        {"folder renamed, token", Move::Folder, true},
        {"folder renamed, observer and path", Move::Folder, false},
        {"item replaced, token", Move::ItemReplaced, true},
        {"item replaced, observer and path", Move::ItemReplaced, false},
    };
    // Each case gets its own folder and manager, so monitors from earlier cases can't affect its
    // checks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder here;
        auto manager = KTFileMonitoringManager::make();
        auto settleHere = [&] { manager->internalQueue()->sync([] {}); };
        const fs::path item = here.file("outer/item", "x");
        // Only the folder case needs recursion, since a renamed folder is heard only through that
        // folder's monitor.
        const bool recursive = c.move == Move::Folder;
        std::atomic<int> tokenCalls{0};
        auto observer = std::make_shared<RecordingObserver>();
        pf::Ref<KTBlockBasedFileObserver> token;
        if (c.byToken) {
            token = manager->addObserverOfURL(urlOf(item), recursive,
                                              [&](unsigned long) { ++tokenCalls; });
        } else {
            manager->addObserver(observer, urlOf(item), recursive);
        }
        auto witness = std::make_shared<RecordingObserver>();
        manager->addObserver(witness, urlOf(item), recursive);  // hears the move for both kinds
        settleHere();

        // The item and replacement cases rename the item to outer/renamed; the folder case carries
        // it along with outer.
        fs::path movedItem = here.path() / "outer" / "renamed";
        if (c.move == Move::Folder) {
            fs::rename(here.path() / "outer", here.path() / "moved");
            movedItem = here.path() / "moved" / "item";
        } else {
            fs::rename(item, movedItem);
        }
        ASSERT_TRUE(witness->waitFor("move"));
        std::shared_ptr<RecordingObserver> newcomer;
        // A new file at the old path, whose add is queued before the removals below. The
        // observer's path URL now leads to an item it doesn't watch, so its removal must fall back
        // to the registered URL.
        if (c.move == Move::ItemReplaced) {
            here.file("outer/item", "another item at the old path");
            newcomer = std::make_shared<RecordingObserver>();
            manager->addObserver(newcomer, urlOf(item), false);
        }
        // The witness leaves by the moved item's reference URL, which names the item it watches.
        manager->removeObserver(witness, referenceURLOf(movedItem), recursive);
        if (c.byToken) {
            manager->removeObserver(token);
        } else {
            // The original path URL: after a rename nothing is there, and after replacement a
            // different item is, so removal matches by the URL the registration was made with.
            manager->removeObserver(observer, urlOf(item), recursive);
        }
        settleHere();

        if (newcomer) {
            // Only the newcomer's item keeps a monitor; the moved item's and all folders' monitors
            // are gone.
            EXPECT_EQ(manager->monitoredURLs(), std::vector<pf::URL>{referenceURLOf(item)});
            kt::test::writeFile(item, "more", O_APPEND);
            EXPECT_TRUE(newcomer->waitFor("write"));
            manager->removeObserver(newcomer, urlOf(item), false);
            settleHere();
        }
        EXPECT_TRUE(manager->monitoredURLs().empty());
        // Writes to the moved item reach nobody any more.
        const int heardBefore = tokenCalls.load();
        const std::size_t changesBefore = observer->count("change");
        // Writes to the moved item after everyone left must reach neither the block nor the
        // observer.
        kt::test::writeFile(movedItem, "y", O_APPEND);
        std::this_thread::sleep_for(30ms);
        settleHere();
        EXPECT_EQ(tokenCalls.load(), heardBefore);
        EXPECT_EQ(observer->count("change"), changesBefore);
    }
}

// Two recursive observers of one item: one leaving keeps the folders watched for the other.
TEST_F(KTFileMonitoringManagerTest, OneRecursiveObserverLeavingKeepsTheFoldersOfAnother) {
    const fs::path item = folder.file("outer/item", "x");
    auto leaving = std::make_shared<RecordingObserver>();
    auto staying = std::make_shared<RecordingObserver>();
    manager->addObserver(leaving, urlOf(item), true);
    manager->addObserver(staying, urlOf(item), true);
    // No settle between the calls: they apply in call order, so each folder count drops from 2 to
    // 1 and the folder monitors stay for staying.
    manager->removeObserver(leaving, urlOf(item), true);
    settle();
    // The folder's move reaches only staying, with the item's original path as the old one.
    fs::rename(folder.path() / "outer", folder.path() / "moved");
    const auto move = staying->waitFor("move");
    ASSERT_TRUE(move);
    EXPECT_EQ(move->from.path(), item.string());
    EXPECT_EQ(leaving->count("move"), 0u);
}

// An item moved out of a folder is not told that the folder moved.
TEST_F(KTFileMonitoringManagerTest, ItemMovedOutOfAFolderHearsNothingOfTheFolderMoving) {
    const fs::path item = folder.file("outer/item", "x");
    const fs::path other = folder.file("outer/other", "x");
    auto movedOut = std::make_shared<RecordingObserver>();
    auto stillInside = std::make_shared<RecordingObserver>();
    manager->addObserver(movedOut, urlOf(item), true);
    manager->addObserver(stillInside, urlOf(other), true);
    settle();
    // The item's own monitor reports its move out of outer, while the item stays counted below
    // outer.
    fs::rename(item, folder.path() / "item");
    ASSERT_TRUE(movedOut->waitFor("move"));
    // outer's move visits the moved-out item too, but its path is no longer under the new one, so
    // forwardMove skips it and its move count stays 1.
    fs::rename(folder.path() / "outer", folder.path() / "renamed");
    const auto move = stillInside->waitFor("move");
    ASSERT_TRUE(move);
    EXPECT_EQ(move->from.path(), other.string());
    settle();
    ASSERT_EQ(movedOut->count("move"), 1u);
}

// The monitor tells the end of its watch with the item's path; the observers are found by
// the item's reference all the same.
TEST_F(KTFileMonitoringManagerTest, DeletionAndInvalidationReachObserversByReference) {
    const fs::path item = folder.file("item", "x");
    const pf::URL reference = referenceURLOf(item);
    auto observer = std::make_shared<RecordingObserver>();
    manager->addObserver(observer, urlOf(item), false);
    settle();
    // Unlinking ends the watch: the delete comes with the old path, then the invalidation, both
    // addressed by reference URL.
    ASSERT_EQ(::unlink(item.c_str()), 0);
    const auto deleted = observer->waitFor("delete");
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->url, reference);
    EXPECT_EQ(deleted->from.path(), item.string());
    const auto invalidated = observer->waitFor("invalidate");
    ASSERT_TRUE(invalidated);
    EXPECT_EQ(invalidated->url, reference);
    settle();
    EXPECT_TRUE(manager->monitoredURLs().empty());  // the ended watch is dropped
    manager->removeObserver(observer, reference, false);
    settle();
}

// Threads register and unregister observers of a few items while the items are written;
// once all have left, no monitor is left.
TEST_F(KTFileMonitoringManagerTest, ConcurrentRegistrationsWhileItemsChangeLeaveNothingBehind) {
    std::vector<fs::path> items;
    // Three items in one folder, appended to continuously by the writer thread.
    for (int i = 0; i < 3; ++i) items.push_back(folder.file("outer/item" + std::to_string(i), "x"));
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        while (writing) {
            for (const auto& item : items) kt::test::writeFile(item, "y", O_APPEND);
            std::this_thread::sleep_for(1ms);
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                // Four threads cycle through the items, alternating recursive and plain
                // registrations so folder counts rise and fall at the same time; each thread
                // queues its removal after its own add.
                const fs::path& item = items[static_cast<std::size_t>((t + round) % 3)];
                auto token = manager->addObserverOfURL(urlOf(item), round % 2 == 0, [](unsigned long) {});
                if (round % 5 == 0) std::this_thread::sleep_for(1ms);
                manager->removeObserver(token);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    writing = false;
    writer.join();
    // With every thread joined, settling applies each queued removal, so no monitor may remain.
    settle();
    EXPECT_TRUE(manager->monitoredURLs().empty());
}

TEST_F(KTFileMonitoringManagerTest, NothingThereRegistersNothing) {
    auto observer = std::make_shared<RecordingObserver>();
    // Nothing at the path, so addObserver returns before queuing anything.
    manager->addObserver(observer, urlOf(folder.path() / "absent"), true);
    settle();
    EXPECT_TRUE(manager->monitoredURLs().empty());
}

TEST(KTFileMonitoringManagerDeathTest, RemovingATokenThatIsNotABlockObserverIsAFailedCast) {
    // The threadsafe style re-executes the test binary for each death check instead of only
    // forking the running process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A manager is a pf::Object but not a block observer, so the cast fails; the second check
    // trips the observer parameter assertion.
    EXPECT_DEATH(KTFileMonitoringManager::make()->removeObserver(KTFileMonitoringManager::make()),
                 "Did fail to cast .* to KTBlockBasedFileObserver");
    EXPECT_DEATH(KTFileMonitoringManager::make()->addObserver(nullptr, pf::URL::fileURLWithPath("/"), false),
                 "Invalid parameter not satisfying: observer");
}

TEST(KTFileMonitoringManagerTest2, DefaultMonitorIsOneManager) {
    // Both calls return the one static reference made on first use.
    EXPECT_EQ(KTFileMonitoringManager::defaultMonitor(), KTFileMonitoringManager::defaultMonitor());
}

}  // namespace
