/*
 * Exercises the per-user application index end to end inside a sandbox: registering bundles,
 * reading them back through the lookups, unregistering, announcing registrations, recovering from
 * damaged index files and sharing the index between connections. Each test builds recorder bundles
 * with the fixture's helpers, opens a registry on the sandbox's default index and checks what the
 * lookups return. Several tests compare open descriptor counts before and after, so any file,
 * database or WAL handle left open by a failure path shows up as a mismatch.
 */
#include "Platform/Registry/ApplicationRegistry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <mutex>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/IPC/DistributedNotificationCenter.h"
#include "Platform/Registry/DesktopEntry.h"
#include "Platform/Registry/Tests/TestBundle.h"
#include "Platform/System/Tests/Sandbox.h"

namespace pf::test {
namespace {

namespace fs = std::filesystem;

// Counts this process's open descriptors through /proc/self/fd. The iterator's own descriptor is
// open during both counts being compared, so it cancels out.
std::size_t openDescriptorCount() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

class ApplicationRegistryTest : public SandboxedTest {
protected:
    // Uses EXPECT rather than ASSERT because an ASSERT cannot return from a function with a value;
    // callers ASSERT on the result themselves.
    std::unique_ptr<ApplicationRegistry> openRegistry() {
        Ref<Error> error;
        auto registry = ApplicationRegistry::open(&error);
        EXPECT_TRUE(registry) << (error ? error->description() : "");
        return registry;
    }
    // A recorder bundle below the sandbox; returns its path.
    std::string bundle(const std::string& relative, TestBundleInfo info) {
        const fs::path path = sandbox.root() / relative;
        makeRecorderBundle(path, info, sandbox.root() / "record");
        return path.string();
    }
    std::vector<std::string> paths(const std::vector<ApplicationRecord>& records) {
        std::vector<std::string> result;
        for (const auto& record : records) result.push_back(record.path);
        return result;
    }
};

// The registry is destroyed at the end of the inner block and a new one is opened, so the later
// lookups can only pass if the record was persisted in the index file.
TEST_F(ApplicationRegistryTest, RegistrationRecordsTheInfoPlistAndSurvivesReopening) {
    TestBundleInfo info{.identifier = "com.example.Viewer", .version = "2.5", .executable = "Viewer",
                        .iconFile = "AppIcon", .urlSchemes = {"View-Me", "viewme", "not a scheme", "3d", "alt+x.y"}};
    const std::string path = bundle("elsewhere/Viewer.app", info);
    // The plist names the icon without an extension; the expected iconPath shows it resolving to
    // the .png that exists in Resources, so the file is written before registering.
    writeTextFile(path + "/Contents/Resources/AppIcon.png", "png");

    ApplicationRecord expected;
    expected.bundleIdentifier = "com.example.Viewer";
    expected.name = "Viewer";
    expected.version = "2.5";
    expected.path = path;
    expected.executablePath = path + "/Contents/MacOS/Viewer";
    expected.iconPath = path + "/Contents/Resources/AppIcon.png";
    // Of the five declared schemes, the expectation keeps three, lowercased and in declaration
    // order: "View-Me" becomes "view-me", while "not a scheme" (a space) and "3d" (a leading
    // digit) are dropped.
    expected.urlSchemes = {"view-me", "viewme", "alt+x.y"};
    {
        auto registry = openRegistry();
        ASSERT_TRUE(registry);
        Ref<Error> error;
        const auto record = registry->registerApplication(path, &error);
        ASSERT_TRUE(record) << error->description();
        EXPECT_EQ(*record, expected);
    }
    auto registry = openRegistry();
    ASSERT_TRUE(registry);
    EXPECT_EQ(registry->applicationsWithBundleIdentifier("com.example.Viewer"), std::vector{expected});
    // "VIEWME" matches the stored "viewme", showing the scheme lookup ignores case.
    EXPECT_EQ(registry->applicationForURLScheme("VIEWME"), expected);
    EXPECT_EQ(registry->applicationForURLScheme("other"), std::nullopt);
}

// An empty .version leaves the short version string empty, so the key is then rewritten to
// CFBundleVersion with the value 77.
TEST_F(ApplicationRegistryTest, VersionFallsBackToTheBuildNumber) {
    const std::string path = bundle("b/Build.app", {.identifier = "com.example.Build", .version = ""});
    // Replace the short version with CFBundleVersion only.
    std::string plist = readTextFile(path + "/Contents/Info.plist");
    const std::string shortVersion = "CFBundleShortVersionString</key><string>";
    // This relies on the key and its string element being adjacent. For example,
    // <key>CFBundleShortVersionString</key><string></string> becomes
    // <key>CFBundleVersion</key><string>77</string>.
    plist.replace(plist.find(shortVersion), shortVersion.size(), "CFBundleVersion</key><string>77");
    writeTextFile(path + "/Contents/Info.plist", plist);
    auto registry = openRegistry();
    const auto record = registry->registerApplication(path);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->version, "77");
}

TEST_F(ApplicationRegistryTest, BundlesThatCannotBeRegisteredSayWhy) {
    auto registry = openRegistry();
    const std::string noIdentifier = bundle("x/NoId.app", {.identifier = ""});
    const std::string noExecutable = bundle("x/NoExe.app", {.identifier = "com.example.NoExe"});
    // Removing the executable named in the plist leaves a bundle that is otherwise valid,
    // isolating the NoExecutable case.
    fs::remove(noExecutable + "/Contents/MacOS/Recorder");
    const std::string malformed = bundle("x/Malformed.app", {.identifier = "com.example.Malformed"});
    // The plist stops partway through a key, and the case table expects NoBundleIdentifier rather
    // than a separate parse error.
    writeTextFile(malformed + "/Contents/Info.plist", "<?xml version=\"1.0\"?><plist><dict><key>CFBundleIdentifier");
    const std::string notAFolder = sandbox.path("x/File.app");
    writeTextFile(notAFolder, "just a file");
    const struct {
        std::string path;
        int code;
    } cases[] = {
        {sandbox.path("missing.app"), ApplicationRecord::NotABundle},
        {noIdentifier, ApplicationRecord::NoBundleIdentifier},
        {noExecutable, ApplicationRecord::NoExecutable},
        {malformed, ApplicationRecord::NoBundleIdentifier},
        {notAFolder, ApplicationRecord::NotABundle},
    };
    // The count is taken after all bundles are written, so only opens made by the failing
    // registrations can change it.
    const auto descriptors = openDescriptorCount();
    for (const auto& c : cases) {
        Ref<Error> error;
        EXPECT_FALSE(registry->registerApplication(c.path, &error)) << c.path;
        ASSERT_TRUE(error) << c.path;
        EXPECT_TRUE(error->is(ApplicationRecord::kErrorDomain, c.code)) << error->description();
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_TRUE(registry->registeredApplications()->empty());
    // No failed registration may create the desktop entries folder, so nothing is written for a
    // bundle that is rejected.
    EXPECT_FALSE(fs::exists(DesktopEntry::applicationsFolder()));
}

TEST_F(ApplicationRegistryTest, LookupListsPresentRegisteredCopiesThenTheApplicationsFolders) {
    const std::string id = "com.example.Multi";
    const std::string first = bundle("a/First.app", {.identifier = id});
    const std::string gone = bundle("a/Gone.app", {.identifier = id});
    const std::string second = bundle("b/Second.app", {.identifier = id});
    const std::string userCopy = bundle("home/Applications/Multi.app", {.identifier = id});
    const std::string nested = bundle("home/Applications/Utilities/Multi.app", {.identifier = id});
    const std::string machineCopy = bundle("root/Applications/Multi.app", {.identifier = id});
    bundle("root/Applications/Other.app", {.identifier = "com.example.Other"});

    auto registry = openRegistry();
    // Registration order here is first, gone, second, machineCopy. The re-registration of first
    // below must not move it to the end.
    for (const auto& path : {first, gone, second, machineCopy}) ASSERT_TRUE(registry->registerApplication(path));
    // Registering again updates in place and keeps the copy's place.
    ASSERT_TRUE(registry->registerApplication(first));
    // Removing gone from disk drops it from the identifier lookup while registeredApplications
    // still lists it.
    fs::remove_all(gone);

    // The registered copies still present come first, in registration order. machineCopy appears
    // only there, not again among the folder copies. Then come the unregistered folder copies:
    // home/Applications is treated as the user domain, with Multi.app before the Utilities
    // subfolder by name.
    EXPECT_EQ(paths(registry->applicationsWithBundleIdentifier(id)),
              (std::vector<std::string>{first, second, machineCopy, userCopy, nested}));
    EXPECT_EQ(paths(*registry->registeredApplications()), (std::vector<std::string>{first, gone, second, machineCopy}));
    EXPECT_TRUE(registry->applicationsWithBundleIdentifier("com.example.Nobody").empty());
}

TEST_F(ApplicationRegistryTest, UnregisteringForgetsTheCopyAndItsDesktopEntry) {
    const std::string path = bundle("a/Handler.app", {.identifier = "com.example.Handler", .urlSchemes = {"hand"}});
    auto registry = openRegistry();
    const auto record = registry->registerApplication(path);
    ASSERT_TRUE(record);
    const std::string entry = DesktopEntry::filePath(record->bundleIdentifier, record->path);
    EXPECT_TRUE(fs::exists(entry));

    Ref<Error> error;
    EXPECT_TRUE(registry->unregisterApplication(path, &error)) << error->description();
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(registry->applicationForURLScheme("hand"), std::nullopt);
    EXPECT_TRUE(registry->registeredApplications()->empty());

    // A second unregister finds nothing. The same error variable is reused and must now carry
    // NotRegistered.
    EXPECT_FALSE(registry->unregisterApplication(path, &error));
    EXPECT_TRUE(error->is(ApplicationRegistry::kErrorDomain, ApplicationRegistry::NotRegistered));
}

// With the bundle deleted, symbolic links cannot be resolved, so the relative path must be matched
// lexically. "./a/../a/Gone.app/" from the sandbox root reduces to the registered path.
TEST_F(ApplicationRegistryTest, ACopyThatIsGoneCanStillBeUnregistered) {
    const std::string path = bundle("a/Gone.app", {.identifier = "com.example.Gone"});
    auto registry = openRegistry();
    const auto record = registry->registerApplication(path);
    ASSERT_TRUE(record);
    fs::remove_all(path);
    // Named the long way round, relative to the current folder.
    const fs::path here = fs::current_path();
    fs::current_path(sandbox.root());
    Ref<Error> error;
    const bool unregistered = registry->unregisterApplication("./a/../a/Gone.app/", &error);
    // The working folder is restored right after the call, before any expectation, so later code
    // does not run relative to the sandbox.
    fs::current_path(here);
    EXPECT_TRUE(unregistered) << error->description();
    EXPECT_TRUE(registry->registeredApplications()->empty());
    EXPECT_FALSE(fs::exists(DesktopEntry::filePath(record->bundleIdentifier, record->path)));
}

TEST_F(ApplicationRegistryTest, TheURLSchemeGoesToTheOldestRegisteredCopyStillPresent) {
    const std::string older = bundle("a/Older.app", {.identifier = "com.example.Older", .urlSchemes = {"shared"}});
    const std::string newer = bundle("a/Newer.app", {.identifier = "com.example.Newer", .urlSchemes = {"shared"}});
    auto registry = openRegistry();
    ASSERT_TRUE(registry->registerApplication(older));
    ASSERT_TRUE(registry->registerApplication(newer));
    // Both copies claim "shared"; the older registration wins while its folder exists, and the
    // newer one takes over once it is removed.
    EXPECT_EQ(registry->applicationForURLScheme("shared")->path, older);
    fs::remove_all(older);
    EXPECT_EQ(registry->applicationForURLScheme("shared")->path, newer);
}

TEST_F(ApplicationRegistryTest, TextThatLooksLikeSQLIsStoredVerbatim) {
    // Quotes, semicolons and comment markers in both identifier and path must round-trip
    // unchanged. Both lookups must still answer afterwards, which fails if any of this text were
    // run as SQL.
    const std::string identifier = "com.example.'); DROP TABLE applications; --";
    const std::string path = bundle("a/It's \"quoted\"; DELETE FROM url_schemes.app", {.identifier = identifier, .urlSchemes = {"q"}});
    auto registry = openRegistry();
    ASSERT_TRUE(registry->registerApplication(path));
    const auto copies = registry->applicationsWithBundleIdentifier(identifier);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].path, path);
    EXPECT_EQ(registry->applicationForURLScheme("q")->bundleIdentifier, identifier);
    EXPECT_EQ(registry->registeredApplications()->size(), 1u);
}

TEST_F(ApplicationRegistryTest, EachRegistrationIsAnnounced) {
    DistributedNotificationCenter observer;
    std::mutex mutex;
    std::vector<DistributedNotification> received;
    DispatchSemaphore arrived;
    // The observer is added before registering so the announcement cannot arrive before anyone
    // listens.
    auto token = observer.addObserver(std::string(ApplicationRegistry::kApplicationRegisteredNotification), std::nullopt,
                                      DispatchQueue::makeSerial("test.registered"),
                                      [&](const DistributedNotification& note) {
                                          // The callback runs on the serial queue, not the test
                                          // thread, so received is guarded by the mutex, and the
                                          // semaphore tells the test that delivery happened.
                                          std::lock_guard lock(mutex);
                                          received.push_back(note);
                                          arrived.signal();
                                      });
    const std::string path = bundle("a/Announced.app", {.identifier = "com.example.Announced"});
    auto registry = openRegistry();
    ASSERT_TRUE(registry->registerApplication(path));
    // Delivery is asynchronous; the wait is bounded at 20 seconds so a lost notification fails the
    // test instead of hanging it.
    ASSERT_TRUE(arrived.wait(dispatchTimeAfter(std::chrono::seconds(20))));
    std::lock_guard lock(mutex);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].object, "com.example.Announced");
    EXPECT_EQ(received[0].userInfo["bundleIdentifier"], Value("com.example.Announced"));
    EXPECT_EQ(received[0].userInfo["path"], Value(path));
}

// Damaging the index: what is written there before the registry opens it.
void writeGarbage(const std::string& path) { writeTextFile(path, std::string(8192, '\x5a')); }

// The ASSERTs here only return from this helper; the calling test continues with whatever file was
// left.
void truncateDatabase(const std::string& path) {
    // A valid database with several pages, cut in the middle of its tables.
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &database), SQLITE_OK);
    // 2000 rows of hex(randomblob(64)), 128 characters each, make the file span many pages, so
    // damage in its middle leaves the header intact.
    ASSERT_EQ(sqlite3_exec(database,
                           "CREATE TABLE applications(x); CREATE TABLE filler(y);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                           "INSERT INTO filler SELECT hex(randomblob(64)) FROM n;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(database);
    const auto size = fs::file_size(path);
    std::string bytes = readTextFile(path);
    // Overwrites 4096 bytes starting a third of the way in. For a 300000-byte file that is bytes
    // 100000 to 104095, leaving a file SQLite recognises but finds corrupt.
    for (std::size_t i = size / 3; i < size / 3 + 4096 && i < bytes.size(); ++i) bytes[i] = '\x7f';
    writeTextFile(path, bytes);
}

TEST_F(ApplicationRegistryTest, ADamagedIndexIsRebuiltAndNothingIsLeftOpen) {
    const std::string path = bundle("a/Survivor.app", {.identifier = "com.example.Survivor"});
    // Covers both kinds of damage the registry must set aside: a file that is not a database at
    // all, and a database with corrupt pages.
    for (auto damage : {&writeGarbage, &truncateDatabase}) {
        const std::string index = ApplicationRegistry::defaultIndexPath();
        fs::create_directories(fs::path(index).parent_path());
        // Removed first so each damage function writes a fresh file instead of building on the
        // previous iteration's rebuilt index.
        fs::remove(index);
        damage(index);
        const std::size_t descriptors = openDescriptorCount();
        {
            Ref<Error> error;
            auto registry = ApplicationRegistry::open(&error);
            ASSERT_TRUE(registry) << error->description();
            EXPECT_TRUE(registry->registeredApplications()->empty());
            ASSERT_TRUE(registry->registerApplication(path));
            EXPECT_EQ(registry->applicationsWithBundleIdentifier("com.example.Survivor").size(), 1u);
        }
        // Counted after the registry's scope ends, so descriptors for the set-aside file, the new
        // database and its log must all be closed.
        EXPECT_EQ(openDescriptorCount(), descriptors);
    }
}

TEST_F(ApplicationRegistryTest, AnIndexItCannotUseIsAnErrorAndIsKept) {
    const std::string index = ApplicationRegistry::defaultIndexPath();
    fs::create_directories(fs::path(index).parent_path());
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(index.c_str(), &database), SQLITE_OK);
    // A well-formed database carrying a user_version the registry does not accept is not damage:
    // open must fail with IndexFailed and leave the file in place.
    ASSERT_EQ(sqlite3_exec(database, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(database);

    const std::size_t descriptors = openDescriptorCount();
    Ref<Error> error;
    EXPECT_FALSE(ApplicationRegistry::open(&error));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(ApplicationRegistry::kErrorDomain, ApplicationRegistry::IndexFailed)) << error->description();
    EXPECT_TRUE(fs::exists(index));
    EXPECT_EQ(openDescriptorCount(), descriptors);

    // A folder where the index belongs.
    EXPECT_FALSE(ApplicationRegistry::openAtPath(sandbox.path("tmp"), &error));
    // The same IndexFailed code is expected when a directory stands where the index file should
    // be.
    EXPECT_TRUE(error->is(ApplicationRegistry::kErrorDomain, ApplicationRegistry::IndexFailed)) << error->description();
}

// Four threads each open their own registry, hence their own connection, and register eight
// distinct bundles at once. Thirty-two registrations must all succeed and all be visible
// afterwards.
TEST_F(ApplicationRegistryTest, ConnectionsRegisteringAtOnceLoseNothing) {
    constexpr int kConnections = 4;
    constexpr int kBundlesEach = 8;
    std::vector<std::string> expected;
    for (int c = 0; c < kConnections; ++c) {
        for (int b = 0; b < kBundlesEach; ++b) {
            const std::string name = std::to_string(c) + "-" + std::to_string(b);
            expected.push_back(bundle("many/" + name + ".app", {.identifier = "com.example.N" + name}));
        }
    }
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int c = 0; c < kConnections; ++c) {
        threads.emplace_back([&, c] {
            auto registry = ApplicationRegistry::open();
            for (int b = 0; b < kBundlesEach && registry; ++b) {
                Ref<Error> error;
                // failures is atomic because every thread increments it.
                if (!registry->registerApplication(expected[c * kBundlesEach + b], &error)) ++failures;
            }
            // If open failed, the loop never ran, so all eight of this thread's bundles count as
            // failures.
            if (!registry) failures += kBundlesEach;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    auto registry = openRegistry();
    auto registered = paths(*registry->registeredApplications());
    std::sort(registered.begin(), registered.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(registered, expected);
    // Every registration must also leave its own desktop entry, so the folder holds exactly 32
    // files.
    EXPECT_EQ(std::distance(fs::directory_iterator(DesktopEntry::applicationsFolder()), fs::directory_iterator()),
              kConnections * kBundlesEach);
}

// Two registries in one process stand in for two processes. Each must see the other's writes, in
// registration order a then b.
TEST_F(ApplicationRegistryTest, TwoProcessesWorthOfConnectionsShareTheIndex) {
    auto one = openRegistry();
    auto two = openRegistry();
    const std::string a = bundle("a/A.app", {.identifier = "com.example.A"});
    const std::string b = bundle("a/B.app", {.identifier = "com.example.B"});
    ASSERT_TRUE(one->registerApplication(a));
    ASSERT_TRUE(two->registerApplication(b));
    EXPECT_EQ(paths(*one->registeredApplications()), (std::vector<std::string>{a, b}));
    EXPECT_EQ(paths(*two->registeredApplications()), (std::vector<std::string>{a, b}));
}

}  // namespace
}  // namespace pf::test
