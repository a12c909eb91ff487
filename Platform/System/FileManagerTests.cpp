/*
 * Tests FileManager, together with the extended-attribute and atomic file I/O helpers it builds
 * on, inside a per-test sandbox folder. The FileManagerTest fixture creates a work folder before
 * each test. makeTree lays down a tree with specific modes, relative and dangling links and
 * extended attributes, and expectSameTree checks all of those on a copy or a move.
 * CrossFileSystemMoveTest adds a second folder under /dev/shm so a move must copy and then remove.
 * It skips itself where that folder can't be made or lies on the same device as the sandbox.
 */
#include "Platform/System/FileManager.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Platform/System/ExtendedAttributes.h"
#include "Platform/System/FileIO.h"
#include "Platform/System/SystemError.h"
#include "Platform/System/Tests/Sandbox.h"

namespace pf {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is flushed and closed at the end of the statement; open
// failures are not reported here and show up only in later reads.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string readText(const std::string& path) {
    auto data = readFileContents(path);
    // The "<unreadable>" marker makes a failed read show up as a mismatched string in the
    // expectation output, instead of dereferencing an empty optional.
    return data ? std::string(data->stringView()) : "<unreadable>";
}

// Uses lstat so a link's own mode is reported. When lstat fails the zeroed struct yields 0, which
// no expected mode equals.
unsigned modeOf(const std::string& path) {
    struct stat info {};
    lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// A Unix socket: a kind of item no copy can reproduce.
void makeSocket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit in sun_path with its terminating NUL; ASSERT in a void helper only returns
    // from the helper.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    // Binding creates the socket file at `path`; it stays on disk after the descriptor is closed.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    close(fd);
}

class FileManagerTest : public test::SandboxedTest {
protected:
    // Member initializers run before SetUp, so `work` is already a sandbox path when SetUp creates
    // it.
    std::string work = sandbox.path("work");
    void SetUp() override { fs::create_directories(work); }

    // src/ with a 0640 file, a 0755 script, a relative and a dangling link, a read-only
    // subfolder with an attribute, and attributes on the top folder and a file.
    std::string makeTree(const std::string& at) {
        fs::create_directories(at + "/sub");
        writeText(at + "/file.txt", "hello");
        chmod((at + "/file.txt").c_str(), 0640);
        writeText(at + "/run.sh", "#!/bin/sh\n");
        chmod((at + "/run.sh").c_str(), 0755);
        writeText(at + "/sub/inner.txt", "inner");
        // The relative target text must survive a copy unchanged, so the copy's link still points
        // at its own file.txt.
        symlink("file.txt", (at + "/link").c_str());
        // A dangling link checks that copying never resolves link targets.
        symlink("/nonexistent/target", (at + "/dangling").c_str());
        EXPECT_TRUE(setExtendedAttribute(at, "user.top", Data::fromString("T")));
        EXPECT_TRUE(setExtendedAttribute(at + "/file.txt", "user.com.apple.quarantine", Data::fromString("0081;x")));
        EXPECT_TRUE(setExtendedAttribute(at + "/sub", "user.sub", Data::fromString("S")));
        // The mode is set last because, for a non-root user, nothing can be written into or given
        // attributes inside a 0555 folder. A copy that restores 0555 before filling the folder
        // would fail the same way.
        chmod((at + "/sub").c_str(), 0555);
        return at;
    }

    void expectSameTree(const std::string& copy) {
        EXPECT_EQ(readText(copy + "/file.txt"), "hello");
        EXPECT_EQ(readText(copy + "/sub/inner.txt"), "inner");
        EXPECT_EQ(modeOf(copy + "/file.txt"), 0640u);
        EXPECT_EQ(modeOf(copy + "/run.sh"), 0755u);
        EXPECT_EQ(modeOf(copy + "/sub"), 0555u);
        // read_symlink compares the stored link text, not what it resolves to.
        EXPECT_EQ(fs::read_symlink(copy + "/link"), "file.txt");
        EXPECT_EQ(fs::read_symlink(copy + "/dangling"), "/nonexistent/target");
        EXPECT_EQ(extendedAttribute(copy, "user.top"), Data::fromString("T"));
        EXPECT_EQ(extendedAttribute(copy + "/file.txt", "user.com.apple.quarantine"), Data::fromString("0081;x"));
        EXPECT_EQ(extendedAttribute(copy + "/sub", "user.sub"), Data::fromString("S"));
    }
};

TEST_F(FileManagerTest, CreatesFoldersWithAndWithoutIntermediates) {
    Ref<Error> error;
    EXPECT_TRUE(FileManager::createDirectory(work + "/a/b/c", true, &error)) << error->description();
    EXPECT_TRUE(FileManager::createDirectory(work + "/a/b/c", true));  // already there: fine
    EXPECT_FALSE(FileManager::createDirectory(work + "/a/b/c", false, &error));
    EXPECT_TRUE(error->is(kPOSIXErrorDomain, EEXIST));
    EXPECT_FALSE(FileManager::createDirectory(work + "/x/y", false, &error));
    EXPECT_TRUE(error->is(kPOSIXErrorDomain, ENOENT));

    writeText(work + "/file", "data");
    EXPECT_FALSE(FileManager::createDirectory(work + "/file/below", true, &error));
    EXPECT_FALSE(FileManager::createDirectory(work + "/file", true, &error));
    EXPECT_TRUE(error->is(kPOSIXErrorDomain, ENOTDIR));
    EXPECT_EQ(readText(work + "/file"), "data");
}

TEST_F(FileManagerTest, CopiesTreesWithPermissionsLinksAndAttributes) {
    const std::string source = makeTree(work + "/src");
    const std::string original = source + "/file.txt";
    // The two entries are access time then modification time; only the modification time,
    // 1600000000 seconds, is checked on the copy.
    struct timespec old[2] = {{1000, 0}, {1600000000, 0}};
    utimensat(AT_FDCWD, original.c_str(), old, 0);

    Ref<Error> error;
    ASSERT_TRUE(FileManager::copyItem(source, work + "/dst", &error)) << error->description();
    expectSameTree(work + "/dst");
    EXPECT_EQ(FileManager::attributesOfItem(work + "/dst/file.txt")->modificationDate, Date(1600000000));
    // Running the same checks on the source shows the copy left it as it was, down to the 0555
    // folder and its attributes.
    expectSameTree(source);  // untouched

    // A single link is copied as a link.
    ASSERT_TRUE(FileManager::copyItem(source + "/link", work + "/link-copy"));
    // Copying a link on its own keeps it a link rather than copying file.txt.
    EXPECT_TRUE(fs::is_symlink(work + "/link-copy"));
}

TEST_F(FileManagerTest, CopyRefusesExistingDestinationsAndItself) {
    const std::string source = makeTree(work + "/src");
    writeText(work + "/taken", "mine");
    Ref<Error> error;
    EXPECT_FALSE(FileManager::copyItem(source, work + "/taken", &error));
    EXPECT_TRUE(error->is(kPOSIXErrorDomain, EEXIST));
    EXPECT_EQ(readText(work + "/taken"), "mine");

    // A destination inside the source would make the copy recurse into itself. It is refused with
    // EINVAL before anything is created.
    EXPECT_FALSE(FileManager::copyItem(source, source + "/sub/again", &error));
    EXPECT_TRUE(error->is(kPOSIXErrorDomain, EINVAL));
    EXPECT_FALSE(FileManager::itemExists(source + "/sub/again"));

    EXPECT_FALSE(FileManager::copyItem(work + "/missing", work + "/other", &error));
    EXPECT_TRUE(error->is(kPOSIXErrorDomain, ENOENT));
}

TEST_F(FileManagerTest, FailedCopyLeavesNoPartialDestination) {
    const std::string source = makeTree(work + "/src");
    // The folder is made writable again only so the socket can be bound inside it.
    chmod((source + "/sub").c_str(), 0755);
    makeSocket(source + "/sub/zz.sock");  // copied last
    Ref<Error> error;
    EXPECT_FALSE(FileManager::copyItem(source, work + "/dst", &error));
    ASSERT_TRUE(error);
    // A socket can't be reproduced, so the copy fails with ENOTSUP after the earlier entries were
    // already copied.
    EXPECT_TRUE(error->is(kPOSIXErrorDomain, ENOTSUP)) << error->description();
    // The whole partial destination is gone, not just the failed entry.
    EXPECT_FALSE(FileManager::itemExists(work + "/dst"));
    EXPECT_EQ(readText(source + "/sub/inner.txt"), "inner");
}

TEST_F(FileManagerTest, MovesWithinAFileSystemWithoutReplacing) {
    const std::string source = makeTree(work + "/src");
    writeText(work + "/taken", "mine");
    Ref<Error> error;
    // A move onto an existing item fails with EEXIST and leaves both items as they were.
    EXPECT_FALSE(FileManager::moveItem(source, work + "/taken", &error));
    EXPECT_TRUE(error->is(kPOSIXErrorDomain, EEXIST));
    EXPECT_TRUE(FileManager::itemExists(source));
    EXPECT_EQ(readText(work + "/taken"), "mine");

    ASSERT_TRUE(FileManager::moveItem(source, work + "/moved", &error)) << error->description();
    EXPECT_FALSE(FileManager::itemExists(source));
    expectSameTree(work + "/moved");
}

// /dev/shm is a separate (memory) file system here; the move has to copy and remove.
class CrossFileSystemMoveTest : public FileManagerTest {
protected:
    std::string other;
    void SetUp() override {
        FileManagerTest::SetUp();
        // mkdtemp replaces the trailing XXXXXX in place, so `pattern` must be a writable array.
        char pattern[] = "/dev/shm/qx-test-XXXXXX";
        struct stat here {}, there {};
        if (!mkdtemp(pattern)) GTEST_SKIP() << "no second file system to move to";
        other = pattern;
        stat(work.c_str(), &here);
        stat(other.c_str(), &there);
        // Equal st_dev values mean a rename would succeed, so the copy-and-remove path would not
        // be exercised.
        if (here.st_dev == there.st_dev) GTEST_SKIP() << "/dev/shm is on the same file system";
    }
    void TearDown() override {
        std::error_code ignored;
        // `other` is empty when SetUp skipped before mkdtemp succeeded. The error_code overload
        // keeps cleanup from throwing.
        if (!other.empty()) fs::remove_all(other, ignored);
    }
};

TEST_F(CrossFileSystemMoveTest, CopiesThenRemovesTheSource) {
    const std::string source = makeTree(work + "/src");
    Ref<Error> error;
    ASSERT_TRUE(FileManager::moveItem(source, other + "/moved", &error)) << error->description();
    EXPECT_FALSE(FileManager::itemExists(source));
    expectSameTree(other + "/moved");
    // Exactly one entry shows the temporary staging name was renamed into place and not left
    // beside it.
    EXPECT_EQ(FileManager::contentsOfDirectory(other), std::vector<std::string>{"moved"});
}

TEST_F(CrossFileSystemMoveTest, FailureKeepsTheSourceAndLeavesNothingBehind) {
    const std::string source = makeTree(work + "/src");
    chmod((source + "/sub").c_str(), 0755);
    makeSocket(source + "/sub/zz.sock");
    Ref<Error> error;
    EXPECT_FALSE(FileManager::moveItem(source, other + "/moved", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(FileManager::contentsOfDirectory(other), std::vector<std::string>{});  // no staging leftovers
    EXPECT_EQ(readText(source + "/file.txt"), "hello");
    // A failed cross-device move removes nothing from the source, including the item that could
    // not be copied.
    EXPECT_TRUE(FileManager::itemExists(source + "/sub/zz.sock"));
}

TEST_F(FileManagerTest, RemovesTreesWithoutFollowingLinks) {
    fs::create_directories(work + "/keep");
    writeText(work + "/keep/precious", "x");
    const std::string doomed = makeTree(work + "/doomed");
    // The link points outside the doomed tree; removing the tree must delete the link itself and
    // leave `keep/precious` intact.
    symlink((work + "/keep").c_str(), (doomed + "/to-keep").c_str());
    Ref<Error> error;
    ASSERT_TRUE(FileManager::removeItem(doomed, &error)) << error->description();
    EXPECT_FALSE(FileManager::itemExists(doomed));
    EXPECT_EQ(readText(work + "/keep/precious"), "x");
    // A second removal of the same path reports ENOENT rather than succeeding silently.
    EXPECT_FALSE(FileManager::removeItem(doomed, &error));
    EXPECT_TRUE(error->is(kPOSIXErrorDomain, ENOENT));
}

TEST_F(FileManagerTest, ReportsAttributes) {
    writeText(work + "/five", "12345");
    chmod((work + "/five").c_str(), 0604);
    symlink("five", (work + "/link").c_str());
    auto file = FileManager::attributesOfItem(work + "/five");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->type, FileAttributes::Type::Regular);
    EXPECT_EQ(file->size, 5u);
    EXPECT_EQ(file->permissions, 0604u);
    EXPECT_EQ(file->linkCount, 1u);
    EXPECT_FALSE(file->hidden);
    // The write happened moments ago, so a 60 second window allows for clock granularity without
    // depending on exact timing.
    EXPECT_LE(std::abs(file->modificationDate.timeIntervalSinceDate(Date::now())), 60.0);
    // attributesOfItem does not follow links, so the link reports its own type, not the file's.
    EXPECT_EQ(FileManager::attributesOfItem(work + "/link")->type, FileAttributes::Type::SymbolicLink);
    EXPECT_EQ(FileManager::attributesOfItem(work)->type, FileAttributes::Type::Directory);

    ASSERT_TRUE(FileManager::setPermissions(work + "/five", 0750));
    EXPECT_EQ(modeOf(work + "/five"), 0750u);
    Ref<Error> error;
    EXPECT_FALSE(FileManager::attributesOfItem(work + "/nothing", &error));
    EXPECT_TRUE(error->is(kPOSIXErrorDomain, ENOENT));
    // The error carries the failing path in its userInfo under ErrorKey::FilePath.
    EXPECT_EQ(error->userInfo()[ErrorKey::FilePath], Value(work + "/nothing"));
}

TEST_F(FileManagerTest, HiddenByNameOrByFlag) {
    writeText(work + "/.dot", "");
    writeText(work + "/plain", "");
    EXPECT_TRUE(FileManager::isHidden(work + "/.dot"));
    EXPECT_FALSE(FileManager::isHidden(work + "/plain"));
    ASSERT_TRUE(FileManager::setHidden(work + "/plain", true));
    // The file's name has no leading dot, so `hidden` can only come from the attribute setHidden
    // wrote.
    EXPECT_TRUE(FileManager::attributesOfItem(work + "/plain")->hidden);
    ASSERT_TRUE(FileManager::setHidden(work + "/plain", false));
    EXPECT_FALSE(FileManager::isHidden(work + "/plain"));
    ASSERT_TRUE(FileManager::setHidden(work + "/.dot", false));
    // Clearing the attribute can't unhide a dot-name, because hiddenness by name doesn't depend on
    // the attribute.
    EXPECT_TRUE(FileManager::isHidden(work + "/.dot"));
}

TEST_F(FileManagerTest, ImmutableItemsResistChange) {
    writeText(work + "/locked", "keep");
    Ref<Error> error;
    // Without CAP_LINUX_IMMUTABLE the call fails with EPERM, and a file system that rejects the
    // flag request answers ENOTTY. Either way the test is skipped rather than failed.
    if (!FileManager::setImmutable(work + "/locked", true, &error)) {
        ASSERT_TRUE(error->is(kPOSIXErrorDomain, EPERM) || error->is(kPOSIXErrorDomain, ENOTTY)) << error->description();
        GTEST_SKIP() << "changing the immutable flag needs CAP_LINUX_IMMUTABLE";
    }
    EXPECT_TRUE(FileManager::attributesOfItem(work + "/locked")->immutable);
    EXPECT_FALSE(FileManager::removeItem(work + "/locked", &error));
    EXPECT_TRUE(error->is(kPOSIXErrorDomain, EPERM));
    EXPECT_FALSE(FileManager::moveItem(work + "/locked", work + "/elsewhere"));
    EXPECT_EQ(readText(work + "/locked"), "keep");
    // The flag must be cleared before the final removal; otherwise the file could not be deleted
    // at all.
    ASSERT_TRUE(FileManager::setImmutable(work + "/locked", false));
    EXPECT_FALSE(FileManager::attributesOfItem(work + "/locked")->immutable);
    EXPECT_TRUE(FileManager::removeItem(work + "/locked"));
}

TEST_F(FileManagerTest, ListsFoldersAndMakesPrivateTemporaryFolders) {
    for (const char* name : {"b", ".a", "C", "a"}) writeText(work + "/" + name, "");
    // Bytewise order puts '.' before uppercase and uppercase before lowercase, giving ".a", "C",
    // "a", "b".
    EXPECT_EQ(FileManager::contentsOfDirectory(work), (std::vector<std::string>{".a", "C", "a", "b"}));
    Ref<Error> error;
    EXPECT_FALSE(FileManager::contentsOfDirectory(work + "/a", &error));
    EXPECT_TRUE(error->is(kPOSIXErrorDomain, ENOTDIR));

    auto first = FileManager::createTemporaryDirectory("probe");
    auto second = FileManager::createTemporaryDirectory("probe");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    // The temporary folder lives in the sandbox's tmp folder, so this test does not create folders
    // in the shared temporary folder.
    EXPECT_EQ(FileManager::deletingLastPathComponent(*first), sandbox.tmp());
    // The name is the prefix, a dot, then a unique part, which is why two calls with the same
    // prefix differ.
    EXPECT_TRUE(FileManager::lastPathComponent(*first).starts_with("probe."));
    EXPECT_EQ(modeOf(*first), 0700u);
}

TEST_F(FileManagerTest, PathComponents) {
    // Each case is a path, then its last component and its parent. A trailing slash is ignored,
    // "/" is its own component and parent, and a bare name has "." as its parent.
    const std::pair<const char*, std::pair<const char*, const char*>> cases[] = {
        {"/a/b", {"b", "/a"}}, {"/a/b/", {"b", "/a"}}, {"/a", {"a", "/"}}, {"/", {"/", "/"}}, {"name", {"name", "."}},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(FileManager::lastPathComponent(path), expected.first) << path;
        EXPECT_EQ(FileManager::deletingLastPathComponent(path), expected.second) << path;
    }
}

TEST_F(FileManagerTest, ExtendedAttributesListGetSetRemoveAndNoFollow) {
    const std::string file = work + "/f";
    writeText(file, "");
    symlink("f", (work + "/link").c_str());
    ASSERT_TRUE(setExtendedAttribute(file, "user.one", Data::fromString("1")));
    // The default options follow the link, so the empty value lands on the file, which is why the
    // file lists both names.
    ASSERT_TRUE(setExtendedAttribute(work + "/link", "user.two", Data()));  // follows to the file
    auto names = listExtendedAttributes(file);
    ASSERT_TRUE(names);
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"user.one", "user.two"}));
    EXPECT_EQ(extendedAttribute(file, "user.two"), Data());
    // With NoFollow the link's own attributes are listed: none.
    EXPECT_EQ(listExtendedAttributes(work + "/link", XattrOptions::NoFollow), std::vector<std::string>{});

    Ref<Error> error;
    EXPECT_FALSE(setExtendedAttribute(work + "/link", "user.three", Data::fromString("3"), XattrOptions::NoFollow, &error));
    // Setting a user attribute on the link itself is refused with EPERM.
    EXPECT_TRUE(error->is(kPOSIXErrorDomain, EPERM)) << error->description();
    EXPECT_FALSE(extendedAttribute(file, "user.none", XattrOptions::FollowLinks, &error));
    EXPECT_TRUE(error->is(kPOSIXErrorDomain, ENODATA));

    // A value of 3000 bytes checks that reading handles values larger than a small initial buffer
    // would hold.
    const Data large(std::vector<std::uint8_t>(3000, 0xab));
    ASSERT_TRUE(setExtendedAttribute(file, "user.large", large));
    EXPECT_EQ(extendedAttribute(file, "user.large"), large);
    EXPECT_TRUE(removeExtendedAttribute(file, "user.one"));
    // Removing an attribute that is already absent still counts as success.
    EXPECT_TRUE(removeExtendedAttribute(file, "user.one"));  // already gone: fine
    EXPECT_FALSE(extendedAttribute(file, "user.one"));
}

TEST_F(FileManagerTest, AtomicWritesReplaceWholeFilesAndLeaveNoLitter) {
    const std::string file = work + "/doc";
    writeText(file, "old");
    // The replacement gets the requested mode 0600 regardless of the old file's mode.
    ASSERT_TRUE(writeFileAtomically(file, Data::fromString("new"), nullptr, 0600));
    EXPECT_EQ(readText(file), "new");
    EXPECT_EQ(modeOf(file), 0600u);
    // Only "doc" remains, so no temporary file was left beside it.
    EXPECT_EQ(FileManager::contentsOfDirectory(work), std::vector<std::string>{"doc"});

    Ref<Error> error;
    EXPECT_FALSE(writeFileAtomically(work + "/missing/doc", Data::fromString("x"), &error));
    EXPECT_TRUE(error->is(kPOSIXErrorDomain, ENOENT));
    EXPECT_FALSE(readFileContents(work, &error));
    EXPECT_TRUE(error->is(kPOSIXErrorDomain, EISDIR));
    // The third argument is a size limit. The 3-byte file exceeds 2, so the read fails with EFBIG.
    EXPECT_FALSE(readFileContents(file, &error, 2));
    EXPECT_TRUE(error->is(kPOSIXErrorDomain, EFBIG));
}

}  // namespace
}  // namespace pf
