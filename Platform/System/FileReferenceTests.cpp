#include "Platform/System/FileReference.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Platform/System/Tests/Sandbox.h"

namespace pf {
namespace {

namespace fs = std::filesystem;

class FileReferenceTest : public test::SandboxedTest {
protected:
    std::string work = sandbox.path("work");
    void SetUp() override { fs::create_directories(work + "/folder"); }
};

TEST_F(FileReferenceTest, FollowsRenamesAndMovesAndKnowsWhenTheItemIsGone) {
    std::ofstream(work + "/folder/item") << "x";
    auto referenceURL = FileReference::fileReferenceURL(URL::fileURLWithPath(work + "/folder/item"));
    ASSERT_TRUE(referenceURL);
    EXPECT_TRUE(FileReference::isFileReferenceURL(*referenceURL));
    EXPECT_TRUE(referenceURL->absoluteString().starts_with("file:///.file/id="));

    fs::rename(work + "/folder/item", work + "/folder/renamed");
    EXPECT_EQ(FileReference::filePathURL(*referenceURL)->path(), work + "/folder/renamed");
    fs::rename(work + "/folder", work + "/moved-folder");  // an enclosing folder moves
    EXPECT_EQ(FileReference::filePathURL(*referenceURL)->path(), work + "/moved-folder/renamed");

    Ref<FileReference> reference = FileReference::forURL(*referenceURL);
    ASSERT_TRUE(reference);
    EXPECT_TRUE(reference->exists());
    fs::remove(work + "/moved-folder/renamed");
    EXPECT_FALSE(reference->exists());
    EXPECT_FALSE(reference->path());
    EXPECT_FALSE(FileReference::filePathURL(*referenceURL));

    // A new item, even at the old path, is another item.
    std::ofstream(work + "/moved-folder/renamed") << "new";
    EXPECT_NE(FileReference::fileReferenceURL(URL::fileURLWithPath(work + "/moved-folder/renamed")), referenceURL);
}

TEST_F(FileReferenceTest, OneReferencePerItem) {
    std::ofstream(work + "/a") << "x";
    fs::create_hard_link(work + "/a", work + "/b");
    fs::create_symlink(work + "/a", work + "/link");
    auto viaA = FileReference::fileReferenceURL(URL::fileURLWithPath(work + "/a"));
    EXPECT_EQ(FileReference::fileReferenceURL(URL::fileURLWithPath(work + "/b")), viaA);
    EXPECT_EQ(FileReference::fileReferenceURL(URL::fileURLWithPath(work + "/link")), viaA);
    EXPECT_EQ(FileReference::forPath(work + "/a"), FileReference::forURL(*viaA));
    EXPECT_EQ(FileReference::fileReferenceURL(*viaA), viaA);
}

TEST_F(FileReferenceTest, FoldersResolveToDirectoryURLs) {
    auto referenceURL = FileReference::fileReferenceURL(URL::fileURLWithPath(work + "/folder", true));
    ASSERT_TRUE(referenceURL);
    fs::rename(work + "/folder", work + "/other");
    auto pathURL = FileReference::filePathURL(*referenceURL);
    ASSERT_TRUE(pathURL);
    EXPECT_TRUE(pathURL->hasDirectoryPath());
    EXPECT_EQ(pathURL->path(), work + "/other");
    fs::remove(work + "/other");
    EXPECT_FALSE(FileReference::filePathURL(*referenceURL));
}

TEST_F(FileReferenceTest, UnknownReferencesAndMissingItems) {
    Ref<Error> error;
    EXPECT_FALSE(FileReference::fileReferenceURL(URL::fileURLWithPath(work + "/none")));
    EXPECT_FALSE(FileReference::forPath(work + "/none", &error));
    EXPECT_TRUE(error);
    EXPECT_FALSE(FileReference::filePathURL(*URL::fromString("file:///.file/id=1.2")));
    EXPECT_FALSE(FileReference::forURL(*URL::fromString("https://example.com/a")));
    for (const char* text : {"file:///.file/id=1", "file:///.file/id=x.2", "file:///.file/id=1.2.3"})
        EXPECT_FALSE(FileReference::isFileReferenceURL(*URL::fromString(text))) << text;
    const URL plain = URL::fileURLWithPath(work + "/none");
    EXPECT_EQ(FileReference::filePathURL(plain), plain);  // path URLs pass through
}

}  // namespace
}  // namespace pf
