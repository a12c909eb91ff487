/*
 * Tests AFXRemoveFromQuarantine inside a sandbox folder. It must clear the quarantine attribute
 * through a whole bundle, leave other attributes and link targets alone, and return true even when
 * an item is missing, unmarked or cannot be changed. The fixture's helpers create a file with its
 * parent folders, set the quarantine attribute and ask whether it is present.
 */
#include "SpecificTools/AFXAppInstaller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/System/ExtendedAttributes.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/Tests/Sandbox.h"

namespace {

namespace fs = std::filesystem;

class AFXRemoveFromQuarantineTest : public pf::test::SandboxedTest {
protected:
    static void touch(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }
    static void quarantine(const fs::path& path) {
        ASSERT_TRUE(pf::setExtendedAttribute(path.string(), AFXQuarantineAttributeName,
                                             pf::Data::fromString("0083;65f0;Safari;")));
    }
    static bool isQuarantined(const fs::path& path) {
        return pf::extendedAttribute(path.string(), AFXQuarantineAttributeName).has_value();
    }
};

TEST_F(AFXRemoveFromQuarantineTest, LiftsTheAttributeFromEveryNestedItemAndKeepsOthers) {
    const fs::path app = sandbox.path("Applications/Quorix.app");
    const std::vector<fs::path> items = {app, app / "Contents", app / "Contents/Info.plist",
                                         app / "Contents/MacOS/Quorix", app / "Contents/Resources/en.lproj/Localizable.strings"};
    for (const auto& item : items) {
        // Paths with an extension other than ".app", and the extension-less executable under
        // MacOS, become files. The bundle and its "Contents" folder become directories.
        if (item.has_extension() && item.extension() != ".app") touch(item);
        else if (item.filename() == "Quorix") touch(item);
        else fs::create_directories(item);
    }
    for (const auto& item : items) quarantine(item);
    // A second attribute on one file must survive, which shows that only the quarantine attribute
    // is removed.
    ASSERT_TRUE(pf::setExtendedAttribute((app / "Contents/Info.plist").string(), "user.other", pf::Data::fromString("kept")));
    // A file outside the bundle, reachable only through a link inside it, is not touched.
    const fs::path outside = sandbox.path("outside.txt");
    touch(outside);
    quarantine(outside);
    fs::create_symlink(outside, app / "Contents/Resources/link");
    chmod((app / "Contents/MacOS/Quorix").c_str(), 0444);  // read-only files still lose it

    // The error is preset to a marker so the checks below can tell that a run with no failures
    // never writes to it.
    pf::Ref<pf::Error> error = pf::Error::make("untouched", 1);
    EXPECT_TRUE(AFXRemoveFromQuarantine(app.string(), &error));
    for (const auto& item : items) EXPECT_FALSE(isQuarantined(item)) << item;
    EXPECT_TRUE(pf::extendedAttribute((app / "Contents/Info.plist").string(), "user.other").has_value());
    EXPECT_TRUE(isQuarantined(outside));
    ASSERT_TRUE(error);  // success leaves the out-parameter alone
    EXPECT_EQ(error->domain(), "untouched");
}

TEST_F(AFXRemoveFromQuarantineTest, MissingOrUnmarkedItemsAndUnreadableFoldersStillSucceed) {
    pf::Ref<pf::Error> error;
    EXPECT_TRUE(AFXRemoveFromQuarantine(sandbox.path("missing"), &error));
    EXPECT_TRUE(AFXRemoveFromQuarantine("", &error));
    const fs::path plain = sandbox.path("plain.txt");
    touch(plain);
    EXPECT_TRUE(AFXRemoveFromQuarantine(plain.string()));

    // An attribute that can't be removed: an immutable file (root), or a file in a folder
    // that can't be read (everyone else).
    const fs::path stuck = sandbox.path("stuck/inner");
    touch(stuck);
    quarantine(stuck);
    // Marking a file immutable needs root. When that fails, the folder is made unreadable instead,
    // so the walk meets an unreadable folder and counts a failure.
    if (!pf::FileManager::setImmutable(stuck.string(), true)) chmod(stuck.parent_path().c_str(), 0);
    error = pf::Error::make("untouched", 1);
    EXPECT_TRUE(AFXRemoveFromQuarantine(stuck.parent_path().string(), &error));
    EXPECT_FALSE(error);  // set to nil: the failure is not reported further
    // Permissions and the immutable flag are restored before the attribute is read, so the check
    // below and the sandbox cleanup can reach the file.
    chmod(stuck.parent_path().c_str(), 0755);
    pf::FileManager::setImmutable(stuck.string(), false);
    EXPECT_TRUE(isQuarantined(stuck));
}

}  // namespace
