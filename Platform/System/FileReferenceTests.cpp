/*
 * Tests FileReference in the sandbox against what its header promises. Reference URLs keep
 * resolving through renames and folder moves and stop once the item is removed. Hard links and
 * symbolic links lead to one reference, descriptors go with the last reference, references beyond
 * the descriptor budget find their items by identity, and stored identities are read back from
 * text. Every test works in the sandbox's "work" folder, which holds "folder" after SetUp. Two
 * tests count the entries of /proc/self/fd, so they rely on Linux procfs and on nothing else
 * opening descriptors while they run.
 */
#include "Platform/System/FileReference.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "Platform/System/Tests/Sandbox.h"

namespace pf {
namespace {

namespace fs = std::filesystem;

class FileReferenceTest : public test::SandboxedTest {
protected:
    // Initialised from the base's sandbox when the fixture is built; SetUp then creates
    // work/folder inside it.
    std::string work = sandbox.path("work");
    void SetUp() override { fs::create_directories(work + "/folder"); }
};

TEST_F(FileReferenceTest, FollowsRenamesAndMovesAndKnowsWhenTheItemIsGone) {
    std::ofstream(work + "/folder/item") << "x";
    // Only the URL is kept here, and no Ref. The lookups below resolve the item by its last seen
    // path and by searching the folders around it, not through a live descriptor.
    auto referenceURL = FileReference::fileReferenceURL(URL::fileURLWithPath(work + "/folder/item"));
    ASSERT_TRUE(referenceURL);
    EXPECT_TRUE(FileReference::isFileReferenceURL(*referenceURL));
    EXPECT_TRUE(referenceURL->absoluteString().starts_with("file:///.file/id="));

    fs::rename(work + "/folder/item", work + "/folder/renamed");
    EXPECT_EQ(FileReference::filePathURL(*referenceURL)->path(), work + "/folder/renamed");
    // The last seen path is now gone with its folder, so resolution has to search the folders
    // around the item.
    fs::rename(work + "/folder", work + "/moved-folder");  // an enclosing folder moves
    EXPECT_EQ(FileReference::filePathURL(*referenceURL)->path(), work + "/moved-folder/renamed");

    Ref<FileReference> reference = FileReference::forURL(*referenceURL);
    ASSERT_TRUE(reference);
    EXPECT_TRUE(reference->exists());
    // `reference` still lives from here to the end of the test.
    fs::remove(work + "/moved-folder/renamed");
    EXPECT_FALSE(reference->exists());
    EXPECT_FALSE(reference->path());
    EXPECT_FALSE(FileReference::filePathURL(*referenceURL));

    // A new item, even at the old path, is another item.
    std::ofstream(work + "/moved-folder/renamed") << "new";
    // `reference` still holds its descriptor, so the removed inode can't be reused by this new
    // file. The URL, which carries only device and inode, must therefore differ.
    EXPECT_NE(FileReference::fileReferenceURL(URL::fileURLWithPath(work + "/moved-folder/renamed")), referenceURL);
}

TEST_F(FileReferenceTest, OneReferencePerItem) {
    std::ofstream(work + "/a") << "x";
    // The hard link shares the inode of "a", and forPath follows the symbolic link, so all three
    // paths name one item.
    fs::create_hard_link(work + "/a", work + "/b");
    fs::create_symlink(work + "/a", work + "/link");
    auto viaA = FileReference::fileReferenceURL(URL::fileURLWithPath(work + "/a"));
    EXPECT_EQ(FileReference::fileReferenceURL(URL::fileURLWithPath(work + "/b")), viaA);
    EXPECT_EQ(FileReference::fileReferenceURL(URL::fileURLWithPath(work + "/link")), viaA);
    // Both temporaries live until the end of the full expression, so the first reference is still
    // registered when the second lookup runs, and the same object must come back.
    EXPECT_EQ(FileReference::forPath(work + "/a"), FileReference::forURL(*viaA));
    // A reference URL passes through fileReferenceURL unchanged.
    EXPECT_EQ(FileReference::fileReferenceURL(*viaA), viaA);
}

TEST_F(FileReferenceTest, FoldersResolveToDirectoryURLs) {
    // The second argument marks a directory URL. After the rename the resolved URL must still
    // report a directory path.
    auto referenceURL = FileReference::fileReferenceURL(URL::fileURLWithPath(work + "/folder", true));
    ASSERT_TRUE(referenceURL);
    fs::rename(work + "/folder", work + "/other");
    auto pathURL = FileReference::filePathURL(*referenceURL);
    ASSERT_TRUE(pathURL);
    EXPECT_TRUE(pathURL->hasDirectoryPath());
    EXPECT_EQ(pathURL->path(), work + "/other");
    // Removing the now empty folder makes the reference unresolvable.
    fs::remove(work + "/other");
    EXPECT_FALSE(FileReference::filePathURL(*referenceURL));
}

TEST_F(FileReferenceTest, UnknownReferencesAndMissingItems) {
    Ref<Error> error;
    EXPECT_FALSE(FileReference::fileReferenceURL(URL::fileURLWithPath(work + "/none")));
    // forPath reports why it returned null; fileReferenceURL above only returns nullopt.
    EXPECT_FALSE(FileReference::forPath(work + "/none", &error));
    EXPECT_TRUE(error);
    // Well formed, but no reference of this process names device 1, inode 2.
    EXPECT_FALSE(FileReference::filePathURL(*URL::fromString("file:///.file/id=1.2")));
    EXPECT_FALSE(FileReference::forURL(*URL::fromString("https://example.com/a")));
    // The id must be exactly two decimal numbers joined by one dot.
    for (const char* text : {"file:///.file/id=1", "file:///.file/id=x.2", "file:///.file/id=1.2.3"})
        EXPECT_FALSE(FileReference::isFileReferenceURL(*URL::fromString(text))) << text;
    const URL plain = URL::fileURLWithPath(work + "/none");
    EXPECT_EQ(FileReference::filePathURL(plain), plain);  // path URLs pass through
}

// The directory_iterator holds one descriptor of its own while counting, the same in every call,
// so differences between counts stay exact.
std::size_t openDescriptors() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Descriptors of this process that keep a deleted item under `folder` on disk.
std::size_t deletedItemsHeldOpen(const std::string& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = fs::read_symlink(entry.path(), error).string();
        count += !error && target.starts_with(folder) && target.ends_with(" (deleted)");
    }
    return count;
}

// 50 references stay below the default budget of 256, so each one holds exactly one descriptor,
// and clearing the vector must release all 50.
TEST_F(FileReferenceTest, ReleasedReferencesLetGoOfTheirDescriptorsAndOfDeletedItems) {
    const std::size_t before = openDescriptors();
    std::vector<Ref<FileReference>> held;
    for (int i = 0; i < 50; ++i) {
        const std::string path = work + "/file-" + std::to_string(i);
        std::ofstream(path) << i;
        held.push_back(FileReference::forPath(path));
        ASSERT_TRUE(held.back());
    }
    EXPECT_EQ(openDescriptors(), before + 50);
    held.clear();
    EXPECT_EQ(openDescriptors(), before);

    // A reference URL made and dropped keeps nothing open, and a deleted item is let go.
    std::ofstream(work + "/doomed") << "x";
    // The reference made for this URL dies at once, so once the file is removed no descriptor
    // keeps its inode on disk.
    const auto referenceURL = FileReference::fileReferenceURL(URL::fileURLWithPath(work + "/doomed"));
    ASSERT_TRUE(referenceURL);
    fs::remove(work + "/doomed");
    EXPECT_EQ(deletedItemsHeldOpen(work), 0u);
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_FALSE(FileReference::filePathURL(*referenceURL));
}

TEST_F(FileReferenceTest, BeyondTheDescriptorBudgetReferencesFollowTheirItemsByIdentity) {
    const std::size_t budget = FileReference::descriptorBudget();
    // With a budget of 2, only two of the six references below hold a descriptor. The others must
    // find their items by identity after both the items and their folder are renamed.
    FileReference::setDescriptorBudget(2);
    const std::size_t before = openDescriptors();
    std::vector<Ref<FileReference>> held;
    for (int i = 0; i < 6; ++i) {
        const std::string path = work + "/folder/item-" + std::to_string(i);
        std::ofstream(path) << i;
        held.push_back(FileReference::forPath(path));
    }
    EXPECT_EQ(openDescriptors(), before + 2);
    EXPECT_EQ(held[5]->descriptor(), -1);
    for (int i = 0; i < 6; ++i) fs::rename(work + "/folder/item-" + std::to_string(i), work + "/folder/moved-" + std::to_string(i));
    fs::rename(work + "/folder", work + "/renamed-folder");
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(held[i]->path(), work + "/renamed-folder/moved-" + std::to_string(i)) << i;
    }
    fs::remove(work + "/renamed-folder/moved-5");
    EXPECT_FALSE(held[5]->exists());
    held.clear();
    // The old budget is restored before the final count, so a failed expectation above doesn't
    // leak the lowered budget into later tests.
    FileReference::setDescriptorBudget(budget);
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(FileReferenceTest, AStoredIdentityFindsItsItemAfterTheItemAndItsFolderMoved) {
    fs::create_directories(work + "/folder/inner");
    std::ofstream(work + "/folder/inner/item") << "x";
    // The temporary reference dies at the end of this statement, so only the serialized text
    // survives.
    std::string stored = FileReference::forPath(work + "/folder/inner/item")->identity().serialized();
    // No reference lives on: what resolves it is the stored text alone, as after a restart.
    fs::rename(work + "/folder/inner/item", work + "/folder/inner/renamed");
    // The item is renamed inside "inner", and then its grandparent folder moves, so the search has
    // to go two levels out.
    fs::rename(work + "/folder", work + "/elsewhere");
    const auto identity = FileIdentity::fromSerialized(stored);
    ASSERT_TRUE(identity);
    const auto found = FileReference::forIdentity(*identity);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path(), work + "/elsewhere/inner/renamed");

    // Another item with the item's inode but another birth is not the item.
    FileIdentity impostor = *identity;
    // Only file systems that record a birth time (non-zero) can tell this impostor apart, so
    // elsewhere the check is skipped.
    if (impostor.birthTime != 0) {
        impostor.birthTime += 1;
        EXPECT_FALSE(FileReference::forIdentity(impostor)) << "a reused inode was taken for the item";
    }
    // These are rejected for being empty, truncated, having a relative path hint, version 2, a
    // non-numeric device, and too few fields.
    for (const char* text : {"", "1:", "1:2:3:4:relative", "2:1:2:3:/a", "1:x:2:3:/a", "1:1:2:/a"}) {
        EXPECT_FALSE(FileIdentity::fromSerialized(text)) << text;
    }
    // The path hint is everything after the fourth colon, so spaces and colons in it survive.
    EXPECT_EQ(FileIdentity::fromSerialized("1:1:2:3:/a b/c:d")->pathHint, "/a b/c:d");
}

}  // namespace
}  // namespace pf
