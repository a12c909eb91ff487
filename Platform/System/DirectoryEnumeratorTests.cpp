/*
 * Tests walk order, each option, skipDescendants(), level() and the error handler. The sandbox
 * tree holds a dot-named folder, a package, a folder hidden through FileManager, a nested folder
 * and a symbolic link.
 */
#include "Platform/System/DirectoryEnumerator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Platform/System/FileManager.h"
#include "Platform/System/SystemError.h"
#include "Platform/System/Tests/Sandbox.h"

namespace pf {
namespace {

namespace fs = std::filesystem;

class DirectoryEnumeratorTest : public test::SandboxedTest {
protected:
    std::string top = sandbox.path("top");

    void SetUp() override {
        for (const char* folder : {".hidden", "Pkg.app/Contents", "b", "z/deep"}) fs::create_directories(top + "/" + folder);
        for (const char* file : {"a.txt", ".hidden/inner.txt", "Pkg.app/Contents/Info.plist", "b/c.txt", "z/deep/file"})
            std::ofstream(top + "/" + file) << "x";
        // The lists below show the link itself, while z's items appear only under z.
        fs::create_directory_symlink(top + "/z", top + "/zlink");
        // b is hidden by attribute rather than by name, so SkipsHiddenFiles must drop it together
        // with c.txt.
        ASSERT_TRUE(FileManager::setHidden(top + "/b", true));
    }

    std::vector<std::string> relative(const std::vector<std::string>& paths) {
        std::vector<std::string> names;
        for (const std::string& path : paths) names.push_back(path.substr(top.size() + 1));
        return names;
    }
};

TEST_F(DirectoryEnumeratorTest, WalksParentsFirstInNameOrderWithOptions) {
    struct Case {
        unsigned options;
        std::vector<std::string> expected;
    };
    // SkipsSubdirectoryDescendants alone keeps hidden items, because it only lists the top
    // folder's entries.
    const Case cases[] = {
        {0,
         {".hidden", ".hidden/inner.txt", "Pkg.app", "Pkg.app/Contents", "Pkg.app/Contents/Info.plist", "a.txt", "b",
          "b/c.txt", "z", "z/deep", "z/deep/file", "zlink"}},
        {DirectoryEnumerator::SkipsHiddenFiles,
         {"Pkg.app", "Pkg.app/Contents", "Pkg.app/Contents/Info.plist", "a.txt", "z", "z/deep", "z/deep/file", "zlink"}},
        {DirectoryEnumerator::SkipsHiddenFiles | DirectoryEnumerator::SkipsPackageDescendants,
         {"Pkg.app", "a.txt", "z", "z/deep", "z/deep/file", "zlink"}},
        {DirectoryEnumerator::SkipsSubdirectoryDescendants, {".hidden", "Pkg.app", "a.txt", "b", "z", "zlink"}},
    };
    for (const Case& c : cases) {
        DirectoryEnumerator enumerator(top, c.options);
        EXPECT_EQ(relative(enumerator.allObjects()), c.expected) << "options " << c.options;
    }
}

TEST_F(DirectoryEnumeratorTest, SkipDescendantsAndLevels) {
    // The trailing slash checks trimming; if "//" appeared in the paths, the substr below would be
    // off by one.
    DirectoryEnumerator enumerator(top + "/", DirectoryEnumerator::SkipsHiddenFiles);
    std::vector<std::string> seen;
    while (auto path = enumerator.next()) {
        seen.push_back(path->substr(top.size() + 1));
        // Skipping Pkg.app by hand drops its contents, the same as SkipsPackageDescendants.
        if (seen.back() == "Pkg.app") enumerator.skipDescendants();
        if (seen.back() == "z/deep/file") {
            EXPECT_EQ(enumerator.level(), 3u);
        }
        if (seen.back() == "a.txt") {
            EXPECT_EQ(enumerator.level(), 1u);
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Pkg.app", "a.txt", "z", "z/deep", "z/deep/file", "zlink"}));
}

TEST_F(DirectoryEnumeratorTest, UnreadableFoldersGoToTheErrorHandler) {
    for (bool goOn : {true, false}) {
        // The folder is recreated because the previous round deleted it.
        fs::create_directories(top + "/z/deep");
        std::vector<std::string> failed;
        DirectoryEnumerator enumerator(top, DirectoryEnumerator::SkipsHiddenFiles,
                                       [&](const std::string& path, const Ref<Error>& error) {
                                           EXPECT_TRUE(error->is(kPOSIXErrorDomain, ENOENT));
                                           failed.push_back(path);
                                           return goOn;
                                       });
        std::vector<std::string> seen;
        while (auto path = enumerator.next()) {
            seen.push_back(path->substr(top.size() + 1));
            // Descent waits for the next call, so that call fails with ENOENT. Going on ends the
            // walk at zlink; stopping ends it at z/deep.
            if (seen.back() == "z/deep") fs::remove_all(top + "/z/deep");  // vanishes before it is read
        }
        EXPECT_EQ(failed, std::vector<std::string>{top + "/z/deep"});
        EXPECT_EQ(seen.back(), goOn ? "zlink" : "z/deep");
    }

    bool called = false;
    // A missing start folder reaches the handler from the constructor. The handler asks to go on,
    // but there is nothing left to list.
    DirectoryEnumerator missing(top + "/none", 0, [&](const std::string&, const Ref<Error>&) { return called = true; });
    EXPECT_FALSE(missing.next());
    EXPECT_TRUE(called);
    DirectoryEnumerator quiet(top + "/none");
    EXPECT_FALSE(quiet.next());
}

}  // namespace
}  // namespace pf
