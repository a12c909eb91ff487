/*
 * Exercises the discovery functions against app copies installed into a sandboxed file tree, so
 * every expected path is built with at() or sandbox.path(). Table-driven cases pin down
 * path-prefix matching, which locations each lookup keeps or drops, the backup-marker rules, the
 * shape of the ignored lists and the desktop-client ranking. Copies are installed in the order
 * listed, and several tests check that results keep that registration order rather than name
 * order.
 */
#include "SpecificTools/AppInstallation/AFXInstalledAppDiscovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/System/FileManager.h"
#include "Platform/System/UserDefaults.h"
#include "Platform/System/Tests/Sandbox.h"
#include "SpecificTools/AFXUserDefaults.h"
#include "SpecificTools/AppInstallation/Bundles/AFXLostForMonitoring.h"
#include "SpecificTools/AppInstallation/Bundles/AFXPathPrefix.h"
#include "SpecificTools/AppInstallation/Tests/AppFixtures.h"

namespace {

namespace fs = std::filesystem;
using afx::test::installAppBundle;
using afx::test::writeAppBundle;

// Every copy in the location table shares this identifier, so one lookup returns all of them and
// each row is judged only by where its copy lies.
constexpr const char* kBundleID = "com.example.Tracked";

// Compares url.path() with the sandbox path exactly, so a case or trailing-slash difference counts
// as absent.
bool containsPath(const std::vector<pf::URL>& urls, const std::string& path) {
    return std::any_of(urls.begin(), urls.end(), [&](const pf::URL& url) { return url.path() == path; });
}

// The rows pin the component-boundary rule: a trailing slash on the prefix changes nothing, a path
// equal to the prefix counts as below it, "/" covers every absolute path, an empty prefix covers
// nothing, and a shorter path is never below a longer prefix.
TEST(AFXPathPrefixTest, MatchesWholePathComponentsOnly) {
    struct Case {
        const char* path;
        const char* prefix;
        bool below;
    };
    const Case cases[] = {
        {"/applications/x.app", "/applications", true},
        {"/applications/x.app", "/applications/", true},
        {"/applications", "/applications", true},
        {"/applications2/x.app", "/applications", false},
        {"/library-old/x.app", "/library", false},
        {"/x.app", "/", true},
        {"/applications/x.app", "", false},
        {"/app", "/applications", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " below " + c.prefix);
        EXPECT_EQ(AFXPathHasPrefix(c.path, c.prefix), c.below);
    }
}

class AFXInstalledAppDiscoveryTest : public pf::test::SandboxedTest {
protected:
    // Turns a sandbox-relative path such as "root/Applications/X.app" into the absolute path that
    // the lookups report.
    std::string at(const std::string& relative) const { return sandbox.path(relative); }
};

// Where a copy lies decides whether it counts: a copy lost for monitoring (trash, backups)
// is never returned by the lookup of one identifier; the detection functions rely on their
// path lists and the hidden and nesting tests instead.
TEST_F(AFXInstalledAppDiscoveryTest, TableOfLocations) {
    // The three flags are independent. For example, the copy in another volume's trash is lost,
    // yet detection keeps it, because detection applies its path list and its hidden and nesting
    // tests but does not test for loss.
    struct Case {
        const char* relativePath;
        bool lost;                 // in the trash or in a backup
        bool keptByDetect;         // AFXDetectAppURLsWithIgnoredPaths + AFXDetectIgnoredPaths
        bool keptForDesktopClient; // AFXURLsForAppWithBundleIDIgnoringPaths + the desktop client's list
    };
    const Case cases[] = {
        {"root/Applications/Plain.app", false, true, true},
        {"root/Applications/Utilities/Sub.app", false, true, true},
        {"home/Applications/User.app", false, true, true},
        {"home/Downloads/Downloaded.app", false, true, true},
        // Siblings whose names merely begin like an ignored folder are not inside it.
        {"root/LibraryApps/Near.app", false, true, true},
        {"root/Volumes2/Near.app", false, true, true},
        {"root/Library/Application Support/Lib.app", false, false, false},
        {"root/LIBRARY/Upper.app", false, false, false},
        {"home/.local/share/Trash/files/Trashed.app", true, false, false},
        {"root/media/usb/.Trash-1000/PerVolumeTrash.app", true, false, false},
        {"root/Volumes/Disk/.Trash/1000/OldTrash.app", true, true, false},
        {"home/.Trash/Dotted.app", true, false, false},
        {"home/Backups.backupdb/Mac/Latest/SystemBackup.app", true, true, false},
        {"home/Clone/Apps/SafetyNet.app", true, true, false},
        {"home/Archive.WRP12/Versioned.app", true, true, false},
        {"home/Archive.wrp012/NotVersioned.app", false, true, true},
        {"tmp/Temporary.app", false, false, false},
        {"root/tmp/RootTemporary.app", false, false, false},
        {"root/var/tmp/VarTemporary.app", false, false, false},
        {"home/.local/share/quorix/Support.app", false, false, true},
        {"home/.cache/Cached.app", false, false, false},
        {"home/Library/Developer/Xcode/DerivedData/Build/Products/Built.app", false, false, false},
        {"root/Volumes/Other/Applications/OtherVolume.app", false, true, false},
        {"root/media/alice/Disk/Media.app", false, true, false},
        {"root/run/media/alice/Disk/RunMedia.app", false, true, false},
        {"root/mnt/Disk/Mounted.app", false, true, false},
        {"home/Applications/.hidden/InDotFolder.app", false, false, true},
        {"home/Applications/Marked/InHiddenFolder.app", false, false, true},
        {"root/Applications/Outer.app/Contents/Library/Nested.app", false, false, true},
        {"root/Applications/Shell.app/Contents/Library/NestedInShell.app", false, true, true},
    };
    // Outer.app is a real bundle with its own identifier, so Nested.app inside it counts as nested
    // and detection drops it unless nesting is allowed.
    writeAppBundle(at("root/Applications/Outer.app"), "com.example.Outer");
    // Shell.app gets only a Contents folder and no bundle files, so the copy inside it is not
    // nested and detection keeps it.
    fs::create_directories(at("root/Applications/Shell.app/Contents"));
    // This marker folder lies above Clone/Apps and puts SafetyNet.app in a backup, which is why
    // that row is lost.
    fs::create_directories(at("home/Clone/_CCC SafetyNet"));
    // Every row's copy is installed before any lookup runs; a failed install stops the test and
    // names the path.
    for (const Case& c : cases) ASSERT_TRUE(installAppBundle(at(c.relativePath), kBundleID)) << c.relativePath;
    // Marked has no leading dot, so hiding it shows that detection checks the hidden flag and not
    // only dot-names.
    ASSERT_TRUE(pf::FileManager::setHidden(at("home/Applications/Marked"), true));

    // Counting open descriptors here and again at the end shows that the lookups close everything
    // they open.
    const int descriptorsBefore = afx::test::openDescriptorCount();
    // With nullopt nothing is ignored, so this result must hold exactly the copies that are not
    // lost.
    const std::vector<pf::URL> notLost = AFXURLsForAppWithBundleIDIgnoringPaths(kBundleID, std::nullopt);
    const std::vector<pf::URL> detected = AFXDetectAppURLsWithIgnoredPaths({kBundleID}, AFXDetectIgnoredPaths(), false);
    const std::vector<pf::URL> forDesktopClient =
        AFXURLsForAppWithBundleIDIgnoringPaths(kBundleID, AFXDetectIgnoredPathsForDesktopClient());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relativePath);
        const std::string path = at(c.relativePath);
        // The lost flag is also checked directly, so a wrong row can be told apart from a wrong
        // filter.
        EXPECT_EQ(AFXURLIsLostForMonitoring(pf::URL::fileURLWithPath(path, true)), c.lost);
        EXPECT_EQ(containsPath(notLost, path), !c.lost);
        EXPECT_EQ(containsPath(detected, path), c.keptByDetect);
        EXPECT_EQ(containsPath(forDesktopClient, path), c.keptForDesktopClient);
    }
    // Nested copies pass when nesting is allowed.
    EXPECT_TRUE(containsPath(AFXDetectAppURLsWithIgnoredPaths({kBundleID}, AFXDetectIgnoredPaths(), true),
                             at("root/Applications/Outer.app/Contents/Library/Nested.app")));
    // The unknown identifier has no registered copy, so the check answers false.
    EXPECT_TRUE(AFXCheckIfAppWithBundleIDInstalled(kBundleID));
    EXPECT_FALSE(AFXCheckIfAppWithBundleIDInstalled("com.example.Unknown"));
    EXPECT_EQ(afx::test::openDescriptorCount(), descriptorsBefore);
}

// Each row makes one copy and optionally a marker beside it, above it or inside it. The rows fix
// by example which names count as backups: the case of the marker name does not matter, while a
// marker without its leading underscore does not count.
TEST_F(AFXInstalledAppDiscoveryTest, BackupMarkersFollowTheirRules) {
    struct Case {
        const char* relativePath;
        const char* marker;  // an item made beside or above the copy; "" for none
        bool inBackup;
    };
    const Case cases[] = {
        {"home/A/Plain.app", "", false},
        {"home/B/In.app", "home/B/_ccc SAFETYNET (old)", true},
        {"home/C/Deep/In.app", "home/_CCC SafetyNet", true},
        {"home/D/In.app", "home/D/In.app/_ccc safetynet", true},
        {"home/E/In.app", "home/E/ccc safetynet", false},
        {"home/F.wrp0/In.app", "", true},
        {"home/G.wrpx/In.app", "", false},
        {"home/H.wrp/In.app", "", false},
        {"home/I.backupdb/In.app", "", true},
        {"home/J.BACKUPDB/In.app", "", false},  // the system backup's extension is exact
        {"home/.backupdb/In.app", "", false},   // a dot-name has no extension
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relativePath);
        writeAppBundle(at(c.relativePath), kBundleID);
        // An empty marker string means the row has no marker.
        if (*c.marker) fs::create_directories(at(c.marker));
        EXPECT_EQ(AFXURLIsInBackup(pf::URL::fileURLWithPath(at(c.relativePath), true)), c.inBackup);
        // The marker is removed so that it cannot put later rows in a backup; the one made
        // directly in home would otherwise lie above every later copy.
        if (*c.marker) fs::remove_all(at(c.marker));
    }
    // A ".wrp" name that is a plain file, not a folder, is no backup.
    pf::test::writeTextFile(at("home/K.wrp3"), "x");
    EXPECT_FALSE(AFXURLIsInBackup(pf::URL::fileURLWithPath(at("home/K.wrp3"))));
}

// Both lists are checked for their shape, and for being built from the sandbox's system root
// rather than the real one.
TEST_F(AFXInstalledAppDiscoveryTest, IgnoredListsAreLowerCaseAndFollowTheSandbox) {
    for (const AFXPathList& list : {AFXDetectIgnoredPaths(), AFXDetectIgnoredPathsForDesktopClient()}) {
        for (const std::string& entry : list) {
            EXPECT_TRUE(std::none_of(entry.begin(), entry.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
                << entry;
            EXPECT_TRUE(entry.starts_with("/"));
            EXPECT_NE(entry, "/library") << "machine-wide folders lie below the system root";
        }
        // Machine-wide folders are taken below the sandboxed system root.
        EXPECT_TRUE(AFXPathIsInPaths(at("root/Library/Caches/App.app"), list));
        // The real machine-wide Library, outside the sandbox, must not match.
        EXPECT_FALSE(AFXPathIsInPaths("/Library/App.app", list));
        EXPECT_FALSE(AFXPathIsInPaths(at("root/Applications/App.app"), list));
    }
    // The IDE's preference moves its build folder.
    auto ide = pf::UserDefaults::withSuiteName("com.apple.dt.Xcode");
    ASSERT_TRUE(ide);
    ide->setObject(pf::Value(at("home/Builds")), "IDECustomDerivedDataLocation");
    const AFXPathList list = AFXDetectIgnoredPaths();
    EXPECT_TRUE(AFXPathIsInPaths(at("home/Builds/Debug/App.app"), list));
}

// Second is installed before First, so the expected order is registration order, not name order.
// The empty list ignores nothing, yet the trashed copy is still dropped.
TEST_F(AFXInstalledAppDiscoveryTest, EmptyIgnoredListKeepsEverythingNotLostInRegistryOrder) {
    ASSERT_TRUE(installAppBundle(at("tmp/Second.app"), kBundleID));
    ASSERT_TRUE(installAppBundle(at("root/Library/First.app"), kBundleID));
    ASSERT_TRUE(installAppBundle(at("home/.local/share/Trash/files/Gone.app"), kBundleID));
    const std::vector<pf::URL> urls = AFXURLsForAppWithBundleIDIgnoringPaths(kBundleID, AFXPathList{});
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0].path(), at("tmp/Second.app"));
    EXPECT_EQ(urls[1].path(), at("root/Library/First.app"));
    // With the detection list, both remaining copies lie below ignored folders (temporary and
    // Library), so none counts as installed.
    EXPECT_FALSE(AFXCheckIfAppWithBundleIDInstalledIgnoringPaths(kBundleID, AFXDetectIgnoredPaths()));
}

// The identifier list names One twice, yet each copy appears only once. The One copy below
// root/Library is dropped by the ignored list, which leaves the version-7 copy first.
TEST_F(AFXInstalledAppDiscoveryTest, DetectsTrackedAppsOfSeveralIdentifiersOnce) {
    ASSERT_TRUE(installAppBundle(at("root/Applications/One.app"), "com.example.One", "7"));
    ASSERT_TRUE(installAppBundle(at("home/Applications/Two.app"), "com.example.Two", "8"));
    ASSERT_TRUE(installAppBundle(at("root/Library/Three.app"), "com.example.One", "9"));

    const auto detected = AFXDetectAppsWithIgnoredPaths({"com.example.One", "com.example.Two", "com.example.One"},
                                                        AFXDetectIgnoredPaths());
    ASSERT_EQ(detected.size(), 2u);
    EXPECT_EQ(detected[0]->bundleID(), "com.example.One");
    EXPECT_EQ(detected[0]->version(), "7");
    EXPECT_EQ(detected[1]->bundleID(), "com.example.Two");

    // The allowed path is passed in upper case and still matches the Library copy, so allowed
    // paths are compared without regard to case.
    const auto allowed = AFXDetectAppsWithAllowedPaths({"com.example.One"}, {at("root/LIBRARY")});
    ASSERT_EQ(allowed.size(), 1u);
    EXPECT_EQ(allowed[0]->filePath(), at("root/Library/Three.app"));
    EXPECT_EQ(allowed[0]->version(), "9");

    // The unknown identifier adds nothing, and the predicate keeps One.app while rejecting
    // Three.app.
    const auto predicate = AFXDetectAppURLsWithPredicate(
        {"com.example.One", "com.example.Unknown"}, [](const pf::URL& url) { return url.path().ends_with("One.app"); });
    ASSERT_EQ(predicate.size(), 1u);
    EXPECT_EQ(predicate[0].path(), at("root/Applications/One.app"));
}

// Each scenario installs desktop-client copies in order and names the one to pick.
TEST(AFXPickBestDesktopClientURLTest, PicksByLocation) {
    struct Scenario {
        const char* name;
        std::vector<std::string> copies;  // relative to the sandbox, registered in this order
        std::string picked;               // "" for none
    };
    // Taken together, the rows show the ranking. Machine Applications, including its subfolders,
    // comes first. User Applications comes next, then the support folder, then anywhere else.
    // Within one tier the first registered copy wins, and a trashed copy is never picked.
    const Scenario scenarios[] = {
        {"none", {}, ""},
        {"only downloads", {"home/Downloads/Quorix.app"}, "home/Downloads/Quorix.app"},
        {"machine beats user", {"home/Applications/Quorix.app", "root/Applications/Quorix.app"},
         "root/Applications/Quorix.app"},
        {"subfolder of machine folder beats user",
         {"home/Applications/Quorix.app", "root/Applications/Store/Quorix.app"}, "root/Applications/Store/Quorix.app"},
        {"user applications beat support", {"home/.local/share/Quorix.app", "home/Applications/Quorix.app"},
         "home/Applications/Quorix.app"},
        {"support beats elsewhere", {"home/Downloads/Quorix.app", "home/.local/share/quorix/Quorix.app"},
         "home/.local/share/quorix/Quorix.app"},
        {"sibling of machine folder is elsewhere", {"root/Applications2/Quorix.app", "home/Applications/Quorix.app"},
         "home/Applications/Quorix.app"},
        {"first of several in one location", {"root/Applications/B/Quorix.app", "root/Applications/A/Quorix.app"},
         "root/Applications/B/Quorix.app"},
        {"trash never", {"home/.local/share/Trash/files/Quorix.app"}, ""},
        {"trash skipped", {"home/.local/share/Trash/files/Quorix.app", "home/Downloads/Quorix.app"},
         "home/Downloads/Quorix.app"},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // A new sandbox for each scenario keeps copies from earlier scenarios out of this one's
        // registry.
        pf::test::Sandbox sandbox;
        for (const std::string& copy : scenario.copies) {
            ASSERT_TRUE(installAppBundle(sandbox.path(copy), std::string(AFXDesktopClientBundleIdentifier)));
        }
        // A copy with another identifier sits in the best location and must never be picked; its
        // install result is not checked.
        installAppBundle(sandbox.path("root/Applications/Other.app"), "com.example.NotTheClient");
        const std::optional<pf::URL> picked = AFXPickBestDesktopClientURL();
        if (scenario.picked.empty()) {
            EXPECT_FALSE(picked.has_value());
        } else {
            ASSERT_TRUE(picked.has_value());
            EXPECT_EQ(picked->path(), sandbox.path(scenario.picked));
        }
    }
}

}  // namespace
