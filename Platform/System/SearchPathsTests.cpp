#include "Platform/System/SearchPaths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "Platform/System/Tests/Sandbox.h"

namespace pf {
namespace {

using D = SearchPathDirectory;

class SearchPathsTest : public test::SandboxedTest {};

TEST_F(SearchPathsTest, MapsEveryFolderInBothDomains) {
    const std::string home = sandbox.home(), root = sandbox.systemRoot();
    struct Case {
        D directory;
        std::string user, local;
    };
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
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.directory));
        EXPECT_EQ(searchPath(c.directory, UserDomainMask), c.user);
        EXPECT_EQ(searchPath(c.directory, LocalDomainMask), c.local);
        std::vector<std::string> both;
        if (!c.user.empty()) both.push_back(c.user);
        if (!c.local.empty()) both.push_back(c.local);
        EXPECT_EQ(searchPaths(c.directory, AllDomainsMask), both);
    }
    EXPECT_EQ(searchPathURLs(D::Applications, LocalDomainMask).at(0).path(), root + "/Applications");
}

TEST_F(SearchPathsTest, FallsBackWhenXDGVariablesAreUnsetOrRelative) {
    unsetenv("XDG_CACHE_HOME");
    setenv("XDG_DATA_HOME", "relative/share", 1);
    setenv("XDG_CONFIG_HOME", "", 1);
    const std::string home = sandbox.home();
    EXPECT_EQ(searchPath(D::Caches, UserDomainMask), home + "/.cache");
    EXPECT_EQ(searchPath(D::ApplicationSupport, UserDomainMask), home + "/.local/share");
    EXPECT_EQ(searchPath(D::Preferences, UserDomainMask), home + "/.config/quorix/preferences");
}

TEST_F(SearchPathsTest, UserFoldersFollowUserDirsFileAndVariables) {
    std::ofstream(sandbox.home() + "/.config/user-dirs.dirs")
        << "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\nXDG_DESKTOP_DIR=\"/abs/Desk\"\n";
    EXPECT_EQ(searchPath(D::Downloads, UserDomainMask), sandbox.home() + "/Fetched");
    EXPECT_EQ(searchPath(D::Desktop, UserDomainMask), "/abs/Desk");
    setenv("XDG_DESKTOP_DIR", "/from/variable", 1);
    EXPECT_EQ(searchPath(D::Desktop, UserDomainMask), "/from/variable");
    EXPECT_EQ(searchPath(D::Documents, UserDomainMask), sandbox.home() + "/Documents");
}

TEST_F(SearchPathsTest, SystemRootAndHelpers) {
    setenv("QUORIX_SYSTEM_ROOT", (sandbox.systemRoot() + "//").c_str(), 1);
    EXPECT_EQ(systemRoot(), sandbox.systemRoot());
    unsetenv("QUORIX_SYSTEM_ROOT");
    EXPECT_EQ(systemRoot(), "");
    EXPECT_EQ(searchPath(D::Volumes, LocalDomainMask), "/Volumes");
    setenv("QUORIX_SYSTEM_ROOT", sandbox.systemRoot().c_str(), 1);

    EXPECT_EQ(expandTildeInPath("~"), sandbox.home());
    EXPECT_EQ(expandTildeInPath("~/Library/Logs"), sandbox.home() + "/Library/Logs");
    EXPECT_EQ(expandTildeInPath("~other/x"), "~other/x");
    EXPECT_EQ(expandTildeInPath("/a/~"), "/a/~");
}

TEST_F(SearchPathsTest, InstallFolderIsMachineWideOnlyWhenWritable) {
    const std::string machineWide = sandbox.systemRoot() + "/Applications";
    EXPECT_EQ(applicationsInstallDirectory(), sandbox.home() + "/Applications");  // missing
    ASSERT_EQ(mkdir(machineWide.c_str(), 0755), 0);
    EXPECT_EQ(applicationsInstallDirectory(), machineWide);
    if (geteuid() != 0) {  // root writes everywhere
        chmod(machineWide.c_str(), 0555);
        EXPECT_EQ(applicationsInstallDirectory(), sandbox.home() + "/Applications");
    }
}

}  // namespace
}  // namespace pf
