/*
 * Checks how SearchPaths names folders, with expectations that assume the environment points at
 * the sandbox's home, system root and temporary folder. The tests change environment variables and
 * file modes directly, which works because every function reads the environment and the disk again
 * on each call. The trust cases build each machine-wide Applications layout from nothing. They
 * then run isTrustedFolder on it and on a path below it that does not exist yet. Finally they
 * check that searchPaths and applicationsInstallDirectory agree with that verdict.
 */
#include "Platform/System/SearchPaths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "Platform/System/Tests/Sandbox.h"

namespace pf {
namespace {

using D = SearchPathDirectory;

// Adds nothing to the sandboxed fixture; gtest makes a new fixture, and so a new `sandbox`, for
// each TEST_F below.
class SearchPathsTest : public test::SandboxedTest {};

TEST_F(SearchPathsTest, MapsEveryFolderInBothDomains) {
    const std::string home = sandbox.home(), root = sandbox.systemRoot();
    struct Case {
        D directory;
        std::string user, local;
    };
    // An empty string marks a domain that has no such folder. Documents is left out here because
    // its default is checked in UserFoldersFollowUserDirsFileAndVariables.
    const Case cases[] = {
        {D::Applications, home + "/Applications", root + "/Applications"},
        {D::ApplicationSupport, home + "/.local/share", root + "/Library/Application Support"},
        {D::Library, home + "/.local/share", root + "/Library"},
        {D::Caches, home + "/.cache", root + "/Library/Caches"},
        {D::Logs, home + "/.local/state/logs", root + "/Library/Logs"},
        {D::Preferences, home + "/.config/quorix/preferences", root + "/Library/Preferences"},
        {D::Trash, home + "/.local/share/Trash", ""},
        {D::Temporary, sandbox.tmp(), ""},
        {D::Desktop, home + "/Desktop", ""},
        {D::Downloads, home + "/Downloads", ""},
        {D::SharedUsers, "", root + "/Users/Shared"},
        {D::Volumes, "", root + "/Volumes"},
    };
    // The combined list keeps only the non-empty entries, user first: for example, Trash gives
    // just the user folder and Volumes just the local one.
    for (const Case& c : cases) {
        // Labels failures with the enum's position, e.g. 6 for Trash.
        SCOPED_TRACE(static_cast<int>(c.directory));
        EXPECT_EQ(searchPath(c.directory, UserDomainMask), c.user);
        EXPECT_EQ(searchPath(c.directory, LocalDomainMask), c.local);
        std::vector<std::string> both;
        if (!c.user.empty()) both.push_back(c.user);
        if (!c.local.empty()) both.push_back(c.local);
        EXPECT_EQ(searchPaths(c.directory, AllDomainsMask), both);
    }
    // The URL form must carry the same path as the string form. at(0) throws if the local folder
    // were left out, and gtest reports that as a failure.
    EXPECT_EQ(searchPathURLs(D::Applications, LocalDomainMask).at(0).path(), root + "/Applications");
}

// Covers each kind of unusable value (unset, relative and empty), and all three must fall back to
// the defaults under home.
TEST_F(SearchPathsTest, FallsBackWhenXDGVariablesAreUnsetOrRelative) {
    unsetenv("XDG_CACHE_HOME");
    // A relative data home is ignored as a whole, so ApplicationSupport falls back too.
    setenv("XDG_DATA_HOME", "relative/share", 1);
    setenv("XDG_CONFIG_HOME", "", 1);
    const std::string home = sandbox.home();
    EXPECT_EQ(searchPath(D::Caches, UserDomainMask), home + "/.cache");
    EXPECT_EQ(searchPath(D::ApplicationSupport, UserDomainMask), home + "/.local/share");
    EXPECT_EQ(searchPath(D::Preferences, UserDomainMask), home + "/.config/quorix/preferences");
}

TEST_F(SearchPathsTest, UserFoldersFollowUserDirsFileAndVariables) {
    // Writes a comment line, a $HOME-relative entry and an absolute one. ofstream creates no
    // folders, so this needs .config to exist already in the sandbox home.
    std::ofstream(sandbox.home() + "/.config/user-dirs.dirs")
        << "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\nXDG_DESKTOP_DIR=\"/abs/Desk\"\n";
    EXPECT_EQ(searchPath(D::Downloads, UserDomainMask), sandbox.home() + "/Fetched");
    EXPECT_EQ(searchPath(D::Desktop, UserDomainMask), "/abs/Desk");
    // The variable wins over the file's entry for the same folder.
    setenv("XDG_DESKTOP_DIR", "/from/variable", 1);
    EXPECT_EQ(searchPath(D::Desktop, UserDomainMask), "/from/variable");
    // With neither a variable nor a file entry, the folder falls back to ~/Documents.
    EXPECT_EQ(searchPath(D::Documents, UserDomainMask), sandbox.home() + "/Documents");
}

TEST_F(SearchPathsTest, SystemRootAndHelpers) {
    // Trailing slashes are stripped, so root + "//" reads back as plain root.
    setenv("QUORIX_SYSTEM_ROOT", (sandbox.systemRoot() + "//").c_str(), 1);
    EXPECT_EQ(systemRoot(), sandbox.systemRoot());
    unsetenv("QUORIX_SYSTEM_ROOT");
    // Unset means "/", returned as "" so that joining gives "/Volumes" and not "//Volumes".
    EXPECT_EQ(systemRoot(), "");
    EXPECT_EQ(searchPath(D::Volumes, LocalDomainMask), "/Volumes");
    setenv("QUORIX_SYSTEM_ROOT", sandbox.systemRoot().c_str(), 1);

    EXPECT_EQ(expandTildeInPath("~"), sandbox.home());
    EXPECT_EQ(expandTildeInPath("~/Library/Logs"), sandbox.home() + "/Library/Logs");
    // Only "~" alone or "~/" at the very start is expanded; another user's home and a tilde deeper
    // in the path stay as written.
    EXPECT_EQ(expandTildeInPath("~other/x"), "~other/x");
    EXPECT_EQ(expandTildeInPath("/a/~"), "/a/~");
}

TEST_F(SearchPathsTest, InstallFolderIsMachineWideOnlyWhenWritable) {
    const std::string machineWide = sandbox.systemRoot() + "/Applications";
    // The machine-wide folder does not exist yet, so installs go to the user's folder.
    EXPECT_EQ(applicationsInstallDirectory(), sandbox.home() + "/Applications");  // missing
    ASSERT_EQ(mkdir(machineWide.c_str(), 0755), 0);
    EXPECT_EQ(applicationsInstallDirectory(), machineWide);
    if (geteuid() != 0) {  // root writes everywhere
        // Read-only for its owner keeps the folder trusted but not writable, so installing falls
        // back to ~/Applications.
        chmod(machineWide.c_str(), 0555);
        EXPECT_EQ(applicationsInstallDirectory(), sandbox.home() + "/Applications");
    }
}

TEST_F(SearchPathsTest, AnApplicationsFolderOthersMayChangeIsNeitherSearchedNorInstalledInto) {
    namespace fs = std::filesystem;
    const std::string root = sandbox.systemRoot();
    const std::string machineWide = root + "/Applications";
    const std::string elsewhere = sandbox.path("elsewhere");
    const bool asRoot = geteuid() == 0;
    const uid_t someoneElse = 4242;  // no user of ours; only root can give files away
    // Sets the mode explicitly after creating the folder, since create_directories is subject to
    // the umask. `foreign` hands the folder to someoneElse, which only root can do.
    const auto folder = [](const std::string& path, mode_t mode, bool foreign = false) {
        fs::create_directories(path);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        if (foreign) {
            ASSERT_EQ(::chown(path.c_str(), someoneElse, someoneElse), 0);
        }
    };
    struct Case {
        const char* name;
        std::function<void()> make;
        bool trusted;
        // Cases marked needsRoot are skipped without root, since chown or lchown to another uid
        // would fail.
        bool needsRoot = false;
    };
    // Without root, the sticky folder belongs to this user, and the sticky exception covers only
    // root's folders, so the same layout turns untrusted.
    const Case cases[] = {
        {"mine", [&] { folder(machineWide, 0755); }, true},
        {"group may write", [&] { folder(machineWide, 0775); }, false},
        {"everyone may write", [&] { folder(machineWide, 0777); }, false},
        // Others may add items but not move ours: fine when root owns it.
        {"sticky and open to all", [&] { folder(machineWide, 01777); }, asRoot},
        {"someone else's", [&] { folder(machineWide, 0755, true); }, false, true},
        {"someone else's, sticky", [&] { folder(machineWide, 01777, true); }, false, true},
        {"in a folder everyone may write",
         [&] {
             folder(machineWide, 0755);
             // Applications itself is fine, but the root above it is open to all, which spoils
             // every path through it.
             folder(root, 0777);
         },
         false},
        {"my link to a folder of mine",
         [&] {
             folder(elsewhere, 0755);
             fs::create_directory_symlink(elsewhere, machineWide);
         },
         true},
        {"my link to a folder everyone may write",
         [&] {
             folder(elsewhere, 0777);
             fs::create_directory_symlink(elsewhere, machineWide);
         },
         false},
        {"someone else's link",
         [&] {
             folder(elsewhere, 0755);
             fs::create_directory_symlink(elsewhere, machineWide);
             // lchown changes the link itself, not its target, so only the link's owner is foreign
             // here.
             ASSERT_EQ(::lchown(machineWide.c_str(), someoneElse, someoneElse), 0);
         },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from nothing and resets root's mode, since the case before may have
        // left a link, a foreign folder or a root open to all.
        fs::remove_all(machineWide);
        fs::remove_all(elsewhere);
        ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
        if (c.needsRoot && !asRoot)
            continue;
        c.make();
        EXPECT_EQ(isTrustedFolder(machineWide), c.trusted);
        // A path that does not exist yet gets the verdict of the nearest existing folder above it.
        EXPECT_EQ(isTrustedFolder(machineWide + "/Quorix/Not yet.app"), c.trusted)
            << "judged by the folder above";
        EXPECT_EQ(searchPaths(D::Applications, LocalDomainMask),
                  c.trusted ? std::vector<std::string>{machineWide} : std::vector<std::string>{});
        EXPECT_EQ(applicationsInstallDirectory(),
                  c.trusted ? machineWide : sandbox.home() + "/Applications");
    }
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    // Relative paths are refused outright, whatever lies on disk.
    EXPECT_FALSE(isTrustedFolder("relative/path"));
}

}  // namespace
}  // namespace pf
