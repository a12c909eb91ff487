/*
 * Exercises AFXLaunchpadWatcher against a real Launchpad-shaped SQL database, which the
 * LaunchpadDatabase fixture builds inside a sandboxed home and system root. Each test puts the
 * database where the watcher's search expects it, creates app bundles with writeAppBundle, and
 * registers handlers through Outcome, which records the result, the calling thread and the call
 * count under a mutex. Results are waited for with long time-outs that only catch hangs.
 * eventually() polls until the watcher stops after its last pending watch ends. Descriptor counts
 * taken before and after a test show that monitors and database handles are released.
 */
#include "SpecificTools/AppInstallation/AFXLaunchpadWatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Platform/System/Tests/Sandbox.h"
#include "SpecificTools/AppInstallation/Tests/AppFixtures.h"
#include "SpecificTools/AppInstallation/Tests/LaunchpadDatabase.h"
#include "Toolkit/Helpers/FileMonitoring/KTFileMonitor.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using afx::test::LaunchpadDatabase;

// Polls until `condition` holds; false after a generous time-out (hang detection only).
bool eventually(const std::function<bool()>& condition) {
    // The 60-second deadline only turns a hang into a failure; a passing test returns as soon as
    // the condition holds, rechecking every 5 ms.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The descriptors open once the process-wide watching machinery exists and what earlier
// tests released asynchronously is gone (the same count twice in a row).
int settledDescriptorCount() {
    (void)KTFileMonitor::makeWithURL(pf::URL::fileURLWithPath("/tmp"));
    // The monitor made just above is dropped at once; it exists so that the count already includes
    // what the monitoring machinery keeps open for the process.
    int count = afx::test::openDescriptorCount();
    // Up to 200 rounds of 20 ms (about 4 s) waiting for two equal readings in a row; if they never
    // settle, the last reading is returned.
    for (int tries = 0; tries < 200; ++tries) {
        std::this_thread::sleep_for(20ms);
        const int again = afx::test::openDescriptorCount();
        if (again == count) break;
        count = again;
    }
    return count;
}

// Where a handler's result arrived, and on which thread.
class Outcome {
public:
    // The handler captures this, so the Outcome must outlive every call the watcher makes to it.
    AFXLaunchpadWatcher::CompletionHandler handler() {
        return [this](long result) {
            std::lock_guard lock(mutex_);
            result_ = result;
            thread_ = std::this_thread::get_id();
            // calls_ counts every invocation, so a test can check that the handler ran once even
            // though result_ keeps only the last value.
            ++calls_;
            arrived_.notify_all();
        };
    }
    // Waits generously (hang detection only).
    std::optional<long> wait() {
        std::unique_lock lock(mutex_);
        // The predicate makes the wait return as soon as a result is stored and ignore spurious
        // wakeups; on time-out result_ is still nullopt, which the caller's EXPECT_EQ reports as a
        // failure.
        arrived_.wait_for(lock, 60s, [&] { return result_.has_value(); });
        return result_;
    }
    std::optional<long> now() {
        std::lock_guard lock(mutex_);
        return result_;
    }
    std::thread::id thread() {
        std::lock_guard lock(mutex_);
        return thread_;
    }
    int calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::optional<long> result_;
    std::thread::id thread_;
    int calls_ = 0;
};

class AFXLaunchpadWatcherTest : public pf::test::SandboxedTest {
protected:
    // The path has the "…/com.apple.dock.launchpad/db/db" shape the search looks for, with "dock"
    // as an extra folder between, so the search must go deeper than one level.
    fs::path databasePath() const {
        return fs::path(AFXLaunchpadWatcher::launchpadDatabaseSearchFolder()) / "dock" /
               "com.apple.dock.launchpad" / "db" / "db";
    }
    pf::URL databaseURL() const { return pf::URL::fileURLWithPath(databasePath().string()); }
    // An app bundle in <system root>/Applications/<group>/.
    pf::URL app(const std::string& group, const std::string& name, const std::string& bundleID) const {
        const fs::path bundle = fs::path(sandbox.systemRoot()) / "Applications" / group / (name + ".app");
        afx::test::writeAppBundle(bundle, bundleID);
        return pf::URL::fileURLWithPath(bundle.string(), true);
    }
};

// Each case builds a fresh database. The first two use the fixture's default schema with varchar
// or text columns. The others supply a schema that lacks the groups table, lacks items.parent_id,
// or declares apps.bundleid as BLOB, and each of these must be refused.
TEST_F(AFXLaunchpadWatcherTest, SchemaCheckTable) {
    struct Case {
        const char* name;
        bool textColumns;
        const char* schema;
        bool watchable;
    };
    const Case cases[] = {
        {"varchar columns", false, "", true},
        {"text columns", true, "", true},
        {"no groups table", false,
         "CREATE TABLE items (rowid INTEGER PRIMARY KEY, parent_id INTEGER);"
         "CREATE TABLE apps (item_id INTEGER PRIMARY KEY, bundleid TEXT);",
         false},
        {"items without parent", false,
         "CREATE TABLE items (rowid INTEGER PRIMARY KEY, owner INTEGER);"
         "CREATE TABLE apps (item_id INTEGER PRIMARY KEY, bundleid TEXT);"
         "CREATE TABLE groups (item_id INTEGER PRIMARY KEY, title TEXT);",
         false},
        {"apps bundle id as blob", false,
         "CREATE TABLE items (rowid INTEGER PRIMARY KEY, parent_id INTEGER);"
         "CREATE TABLE apps (item_id INTEGER PRIMARY KEY, bundleid BLOB);"
         "CREATE TABLE groups (item_id INTEGER PRIMARY KEY, title TEXT);",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the db folder first keeps the previous case's tables from carrying over into
        // the next one.
        fs::remove_all(databasePath().parent_path());
        LaunchpadDatabase database(databasePath(), c.textColumns, c.schema);
        EXPECT_EQ(AFXLaunchpadWatcher::canWatchDatabaseAtURL(databaseURL()), c.watchable);
    }
    // With no URL, or with a URL where no file exists, the check answers false instead of failing.
    EXPECT_FALSE(AFXLaunchpadWatcher::canWatchDatabaseAtURL(std::nullopt));
    EXPECT_FALSE(AFXLaunchpadWatcher::canWatchDatabaseAtURL(pf::URL::fileURLWithPath(sandbox.path("absent"))));
}

TEST_F(AFXLaunchpadWatcherTest, DatabaseIsFoundBelowTheUsersStateFolder) {
    // Nothing exists yet, so the first search comes back empty; findLaunchpadDatabaseURL searches
    // anew on each call, unlike the once-per-process launchpadDatabaseURL.
    EXPECT_EQ(AFXLaunchpadWatcher::findLaunchpadDatabaseURL(), std::nullopt);
    LaunchpadDatabase database(databasePath());
    const auto found = AFXLaunchpadWatcher::findLaunchpadDatabaseURL();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path(), databasePath().string());
    // Ties the search folder to the sandbox's home/.local/state, the user state folder the search
    // starts from.
    EXPECT_TRUE(databasePath().string().starts_with(sandbox.path("home/.local/state/")));
}

// A desktop without the database: the installer gets its answer at once, on its own thread.
TEST_F(AFXLaunchpadWatcherTest, WithoutADatabaseTheResultIsNotCompatibleAtOnce) {
    Outcome outcome;
    auto watcher = AFXLaunchpadWatcher::makeWithDatabaseURL(std::nullopt);
    // The app and the group are valid, so the missing database alone decides the result.
    watcher->watchForAppAppearance(app("Utilities", "Tool", "com.example.tool"), "Utilities", 30, outcome.handler());
    // now() and not wait(): the result must already be there when watchForAppAppearance returns.
    EXPECT_EQ(outcome.now(), std::optional<long>(AFXLaunchpadWatchResultDatabaseNotCompatible));
    EXPECT_EQ(outcome.thread(), std::this_thread::get_id());
    EXPECT_FALSE(watcher->isWatching());
}

// The app is placed below an item inside the group (group, then page, then app), so a match must
// follow parent links through more than one level. The earlier "Games" group checks that an
// unrelated group is not taken instead.
TEST_F(AFXLaunchpadWatcherTest, AppAppearingLaterBelowAnIntermediateItemIsFound) {
    LaunchpadDatabase database(databasePath());
    database.addGroup("Games");
    auto watcher = AFXLaunchpadWatcher::makeWithDatabaseURL(databaseURL());
    Outcome outcome;
    watcher->watchForAppAppearance(app("Utilities", "Tool", "com.example.tool"), "Utilities", 60, outcome.handler());
    // Gives the watcher time for its first checks, which must find nothing while the app is
    // absent.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(outcome.now(), std::nullopt);
    const std::int64_t group = database.addGroup("Utilities");
    const std::int64_t page = database.addItem(group);
    // These inserts write the database or its log, which the file monitors report; the
    // once-a-second timer would also catch them.
    database.addApp("com.example.tool", page);
    EXPECT_EQ(outcome.wait(), std::optional<long>(AFXLaunchpadWatchResultAppeared));
    // The handler runs on a background thread, unlike in the not-compatible case.
    EXPECT_NE(outcome.thread(), std::this_thread::get_id());
    // With its only watch finished, the next check finds nothing pending and stops the monitors
    // and timer; the test polls because this happens later, on the internal queue.
    EXPECT_TRUE(eventually([&] { return !watcher->isWatching(); }));
}

// "Utilities" is found in the first group whose title contains it.
TEST_F(AFXLaunchpadWatcherTest, GroupNameMatchesTheFirstTitleContainingIt) {
    LaunchpadDatabase database(databasePath());
    // "More Utilities" is added first, so it is the first group whose title contains "Utilities",
    // and only apps under it count.
    const std::int64_t first = database.addGroup("More Utilities");
    const std::int64_t second = database.addGroup("Utilities");
    database.addApp("com.example.in-first", first);
    database.addApp("com.example.in-second", second);
    auto watcher = AFXLaunchpadWatcher::makeWithDatabaseURL(databaseURL());
    Outcome inFirst, inSecond;
    watcher->watchForAppAppearance(app("Utilities", "First", "com.example.in-first"), "Utilities", 60,
                                   inFirst.handler());
    // With the short 1.5 s limit, the app in the exactly named second group must time out, because
    // matching has already settled on the first group.
    watcher->watchForAppAppearance(app("Utilities", "Second", "com.example.in-second"), "Utilities", 1.5,
                                   inSecond.handler());
    EXPECT_EQ(inFirst.wait(), std::optional<long>(AFXLaunchpadWatchResultAppeared));
    EXPECT_EQ(inSecond.wait(), std::optional<long>(AFXLaunchpadWatchResultTimedOut));
}

// Without an Info.plist the app has no identifier and is never found; after the time-out
// the next check finds nothing pending and stops the watching.
TEST_F(AFXLaunchpadWatcherTest, AppWithoutInfoPlistTimesOutAndTheWatchingStops) {
    // The true argument selects the fixture's text columns, the same flag the schema table passes.
    LaunchpadDatabase database(databasePath(), true);
    const std::int64_t group = database.addGroup("Utilities");
    database.addApp("?\?\?\?", group);  // what an unknown identifier once was looked up as
    // The bundle has a Contents folder but no Info.plist, so no bundle identifier can be read from
    // it.
    const fs::path bare = fs::path(sandbox.systemRoot()) / "Applications" / "Utilities" / "Bare.app";
    fs::create_directories(bare / "Contents");
    auto watcher = AFXLaunchpadWatcher::makeWithDatabaseURL(databaseURL());
    Outcome outcome;
    watcher->watchForAppAppearance(pf::URL::fileURLWithPath(bare.string(), true), "Utilities", 1, outcome.handler());
    // After the 1 s limit the result is TimedOut: the row already in the group must not match an
    // app whose identifier can't be read.
    EXPECT_EQ(outcome.wait(), std::optional<long>(AFXLaunchpadWatchResultTimedOut));
    EXPECT_TRUE(eventually([&] { return !watcher->isWatching(); }));
    // The handler fires once only, even though checks go on until the watching stops.
    EXPECT_EQ(outcome.calls(), 1);
}

// Names reach the database as bound values: quotes and SQL in them are matched verbatim and
// run nothing. The watcher leaves no descriptor behind.
TEST_F(AFXLaunchpadWatcherTest, NamesWithQuotesAndSQLAreMatchedVerbatim) {
    // Both names contain quotes, a statement separator and a comment marker; because they are
    // bound as values, they can only match rows that hold the same text.
    const std::string hostileGroup = "Bob's Tools'); DROP TABLE apps; --";
    const std::string hostileBundleID = "com.example.it's' OR '1'='1";
    // Taken before the block so that any descriptor the fixture, the watcher or its monitors leave
    // open after the block shows up as extra.
    const int descriptorsBefore = settledDescriptorCount();
    {
        LaunchpadDatabase database(databasePath());
        const std::int64_t decoy = database.addGroup("Decoy");
        database.addApp("com.example.other", decoy);
        auto watcher = AFXLaunchpadWatcher::makeWithDatabaseURL(databaseURL());
        Outcome outcome;
        watcher->watchForAppAppearance(app("Tools", "Hostile", hostileBundleID), hostileGroup, 60, outcome.handler());
        std::this_thread::sleep_for(50ms);
        // The title only contains the group name, and containment is enough for the match.
        const std::int64_t group = database.addGroup("Shelf: " + hostileGroup);
        database.addApp(hostileBundleID, group);
        EXPECT_EQ(outcome.wait(), std::optional<long>(AFXLaunchpadWatchResultAppeared));
        // The apps table still has its two rows, so nothing in the names ran as SQL.
        EXPECT_EQ(database.count("apps"), 2);
        EXPECT_TRUE(eventually([&] { return !watcher->isWatching(); }));
    }
    // The test checks "at most the earlier count" because descriptors released by earlier tests
    // may still be closing. It polls because the watcher's teardown on its queue can finish after
    // the block ends.
    EXPECT_TRUE(eventually([&] { return afx::test::openDescriptorCount() <= descriptorsBefore; }));
}

// Only the first folder directly below <system root>/Applications names a group. A deeper folder
// is ignored, an app placed right in Applications has none, the user's own Applications folder
// doesn't count, and a sibling folder whose name merely begins with "Applications" doesn't match.
TEST_F(AFXLaunchpadWatcherTest, GroupForAnAppIsItsFirstFolderBelowTheApplicationsFolder) {
    const std::string root = sandbox.systemRoot();
    const struct {
        std::string path;
        std::optional<std::string> group;
    } cases[] = {
        {root + "/Applications/Utilities/X.app", "Utilities"},
        {root + "/Applications/Tools/More/X.app", "Tools"},
        {root + "/Applications/X.app", std::nullopt},
        {sandbox.home() + "/Applications/Utilities/X.app", std::nullopt},
        {root + "/ApplicationsOld/Utilities/X.app", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(AFXLaunchpadWatcher::launchpadGroupThatCanBeCreatedForAppURL(pf::URL::fileURLWithPath(c.path)),
                  c.group);
    }
}

}  // namespace
