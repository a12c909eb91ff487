/*
 * Runs KTUnarchiver end to end inside a sandboxed fixture. Archives are built on the fly with
 * libarchive from Entry lists, passed through the unpack helper, and the files that land are read
 * back and compared. The helper records every progress fraction, the result URL, the error, and
 * whether completion ran on the unarchiver's own queue. The fixture adds checks that progress
 * starts at 0.1, never falls and ends at 1.0, and that nothing stays in the sandbox's temporary
 * folder. The cases cover kind detection, replacing an installed bundle, large data, unpacking
 * without a destination, failures, entries that would escape the destination, disk images and
 * queued jobs.
 */
#include "Toolkit/Helpers/Archives/KTUnarchiver.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/Process.h"
#include "Platform/System/Tests/Sandbox.h"

namespace {

namespace fs = std::filesystem;

// One archive entry to write. For a Symlink, content holds the link target and mode is ignored,
// since writeZip always sets 0777 for links and 0755 for folders.
struct Entry {
    enum Type { File, Folder, Symlink };
    std::string name;
    Type type = File;
    std::string content;  // file content, or link target
    unsigned mode = 0644;
};

// Writes a ZIP archive (through libarchive, as the store's build does).
void writeZip(const std::string& path, const std::vector<Entry>& entries) {
    struct archive* zip = archive_write_new();
    archive_write_set_format_zip(zip);
    ASSERT_EQ(archive_write_open_filename(zip, path.c_str()), ARCHIVE_OK);
    for (const Entry& item : entries) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        // Every entry gets the same fixed modification time, so archives built from the same list
        // match.
        archive_entry_set_mtime(entry, 1700000000, 0);
        switch (item.type) {
            case Entry::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_perm(entry, item.mode);
                archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
                break;
            case Entry::Folder:
                archive_entry_set_filetype(entry, AE_IFDIR);
                archive_entry_set_perm(entry, 0755);
                break;
            case Entry::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_perm(entry, 0777);
                archive_entry_set_symlink(entry, item.content.c_str());
                break;
        }
        // Accepts ARCHIVE_OK and ARCHIVE_WARN. libarchive's failure codes are lower than both, and
        // any of them ends the helper through the assertion.
        ASSERT_GE(archive_write_header(zip, entry), ARCHIVE_WARN) << archive_error_string(zip);
        // An empty file gets a header only; its size of 0 was already set above.
        if (item.type == Entry::File && !item.content.empty()) {
            archive_write_data(zip, item.content.data(), item.content.size());
        }
        archive_entry_free(entry);
    }
    archive_write_close(zip);
    archive_write_free(zip);
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Bytes that don't compress, so the archive spans many read chunks.
std::string noise(std::size_t size, unsigned seed) {
    // The seed fixes the bytes, and different seeds give different files, so a file written to the
    // wrong entry shows up as a mismatch.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// Records what one unpack call reported: progress holds every fraction in arrival order, and
// ranOnQueue says whether completion ran on KTUnarchiver::queue().
struct Outcome {
    std::optional<pf::URL> result;
    pf::Ref<pf::Error> error;
    std::vector<double> progress;
    bool completed = false;
    bool ranOnQueue = false;
};

// The destination is passed as a folder URL, or left empty to unpack into a temporary folder. The
// third argument is false and the outcome is returned as soon as the call returns, so these tests
// rely on completion having already run by then. The async test passes true and waits instead.
Outcome unpack(const std::string& archive, const std::optional<std::string>& destination) {
    Outcome outcome;
    std::optional<pf::URL> destinationURL;
    if (destination) destinationURL = pf::URL::fileURLWithPath(*destination, true);
    KTUnarchiver::unpackArchiveAtURL(
        pf::URL::fileURLWithPath(archive), destinationURL, false,
        [&](double fraction) { outcome.progress.push_back(fraction); },
        [&](const std::optional<pf::URL>& result, const pf::Ref<pf::Error>& error) {
            outcome.result = result;
            outcome.error = error;
            outcome.completed = true;
            outcome.ranOnQueue = KTUnarchiver::queue()->isCurrent();
        });
    return outcome;
}

class KTUnarchiverTest : public pf::test::SandboxedTest {
protected:
    std::string applications() const { return sandbox.path("home/Applications"); }
    // Folders the unarchiver left in the temporary folder.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(sandbox.tmp())) names.push_back(item.path().filename());
        return names;
    }
    static void expectProgressEndsAtOne(const Outcome& outcome) {
        ASSERT_FALSE(outcome.progress.empty());
        // Every successful unpack first reports 0.1. Later reports may repeat a value but never
        // drop, and the last one is 1.0 within rounding.
        EXPECT_DOUBLE_EQ(outcome.progress.front(), 0.1);
        for (std::size_t i = 1; i < outcome.progress.size(); ++i) {
            EXPECT_GE(outcome.progress[i], outcome.progress[i - 1]) << "report " << i;
        }
        EXPECT_NEAR(outcome.progress.back(), 1.0, 1e-9);
    }
};

TEST_F(KTUnarchiverTest, KindComesFromTheExtensionThenTheSignatureThenTheTrailer) {
    // koly is 1024 bytes with the marker 512 bytes from the end, at offset 512. shortKoly is 511
    // bytes with the marker at offset 0, so no 512-byte trailer fits and it must come out Unknown.
    std::string koly(1024, 'x');
    koly.replace(koly.size() - 512, 4, "koly");
    std::string shortKoly(511, 'x');
    shortKoly.replace(0, 4, "koly");
    // A known extension wins whatever its case or content: "a.zip" holds plain text and "b.ZiP" is
    // empty. Without one, the first four bytes decide, then the trailer. Empty or unrecognised
    // files and a missing path are Unknown.
    const struct {
        std::string name;
        std::string content;
        KTUnarchiver::ArchiveKind kind;
    } cases[] = {
        {"a.zip", "not really", KTUnarchiver::ArchiveKindZIP},
        {"b.ZiP", "", KTUnarchiver::ArchiveKindZIP},
        {"c.dmg", "", KTUnarchiver::ArchiveKindDiskImage},
        {"d.DMG", "", KTUnarchiver::ArchiveKindDiskImage},
        {"download", std::string("PK\x03\x04rest", 8), KTUnarchiver::ArchiveKindZIP},
        {"download.bin", std::string("PK\x05\x06", 4), KTUnarchiver::ArchiveKindUnknown},  // empty-archive marker only
        {"image", koly, KTUnarchiver::ArchiveKindDiskImage},
        {"too-short", shortKoly, KTUnarchiver::ArchiveKindUnknown},
        {"text.txt", "hello", KTUnarchiver::ArchiveKindUnknown},
        {"empty", "", KTUnarchiver::ArchiveKindUnknown},
    };
    for (const auto& c : cases) {
        writeFile(sandbox.path(c.name), c.content);
        EXPECT_EQ(KTUnarchiver::archiveKindOfFileAtPath(sandbox.path(c.name)), c.kind) << c.name;
    }
    EXPECT_EQ(KTUnarchiver::archiveKindOfFileAtPath(sandbox.path("missing")), KTUnarchiver::ArchiveKindUnknown);
}

TEST_F(KTUnarchiverTest, UnpacksIntoTheDestinationReplacingTheOldAppAndKeepingModesAndLinks) {
    // Just over three chunks of incompressible data, so reading it takes at least four chunk reads
    // and several progress reports.
    const std::string payload = noise(3 * KTUnarchiver::kChunkSize + 1234, 1);
    const std::string archive = sandbox.path("Quorix.zip");
    // Alongside the bundle, the archive holds a root .DS_Store, two ._Info.plist copies (one under
    // __MACOSX, one beside its file), a relative link to a file, a link to a folder, and an
    // ordinary dot-file that must still land.
    writeZip(archive, {
                          {"Quorix.app/", Entry::Folder},
                          {"Quorix.app/Contents/MacOS/Quorix", Entry::File, "#!/bin/sh\nexit 0\n", 0755},
                          {"Quorix.app/Contents/Resources/blob", Entry::File, payload, 0600},
                          {"Quorix.app/Contents/Resources/current", Entry::Symlink, "blob"},
                          {"Quorix.app/Contents/Frameworks/Up", Entry::Symlink, "../Resources"},
                          {".DS_Store", Entry::File, "finder"},
                          {"__MACOSX/Quorix.app/Contents/._Info.plist", Entry::File, std::string("\0\5\x16\7", 4)},
                          {"Quorix.app/Contents/._Info.plist", Entry::File, std::string("\0\5\x16\7", 4)},
                          {"Quorix.app/Contents/Resources/.hidden", Entry::File, "an ordinary dot-file"},
                      });
    // An old copy with a file the new one doesn't have, and a neighbour that must survive.
    writeFile(fs::path(applications()) / "Quorix.app/Contents/Old", "old");
    writeFile(fs::path(applications()) / "Other.app/keep", "keep");
    // The destination already has its own root .DS_Store; the archive's must not overwrite it.
    writeFile(fs::path(applications()) / ".DS_Store", "the destination's own");

    const Outcome outcome = unpack(archive, applications());
    ASSERT_TRUE(outcome.completed);
    EXPECT_TRUE(outcome.ranOnQueue);
    ASSERT_FALSE(outcome.error) << outcome.error->description();
    ASSERT_TRUE(outcome.result);
    // With a destination, the result is the destination folder itself, not the bundle inside it.
    EXPECT_EQ(outcome.result->path(), applications());
    expectProgressEndsAtOne(outcome);
    EXPECT_GE(outcome.progress.size(), 5u);  // several chunks were reported

    const fs::path app = fs::path(applications()) / "Quorix.app";
    // The old bundle is replaced whole rather than merged: its extra file is gone, while the
    // neighbouring Other.app stays.
    EXPECT_FALSE(fs::exists(app / "Contents/Old"));
    EXPECT_EQ(readFile(app / "Contents/Resources/blob"), payload);
    // Permissions come from the archive entries, masked to the permission bits.
    EXPECT_EQ(fs::status(app / "Contents/MacOS/Quorix").permissions() & fs::perms::all, static_cast<fs::perms>(0755));
    EXPECT_EQ(fs::status(app / "Contents/Resources/blob").permissions() & fs::perms::all, static_cast<fs::perms>(0600));
    EXPECT_EQ(fs::read_symlink(app / "Contents/Resources/current"), "blob");
    // Reading through the Up link reaches blob, so a link to a folder is restored and resolves
    // inside the bundle.
    EXPECT_EQ(readFile(app / "Contents/Frameworks/Up/blob"), payload);
    EXPECT_EQ(readFile(fs::path(applications()) / "Other.app/keep"), "keep");
    EXPECT_EQ(readFile(fs::path(applications()) / ".DS_Store"), "the destination's own");
    // AppleDouble companions are another system's metadata, not content: they don't land.
    EXPECT_FALSE(fs::exists(fs::path(applications()) / "__MACOSX"));
    EXPECT_FALSE(fs::exists(app / "Contents/._Info.plist"));
    EXPECT_EQ(readFile(app / "Contents/Resources/.hidden"), "an ordinary dot-file");
    EXPECT_TRUE(leftovers().empty());
    // Nothing was kept aside.
    for (const auto& item : fs::directory_iterator(applications())) {
        // rfind(prefix, 0) matches only at position 0, so this fails for any entry whose name
        // starts with .replaced-.
        EXPECT_EQ(item.path().filename().string().rfind(".replaced-", 0), std::string::npos) << item.path();
    }
}

// More file data than the writer may have waiting, between many small files: every byte
// lands in its own file, in order.
TEST_F(KTUnarchiverTest, LargeAndSmallEntriesArriveWholeWhateverWaitsForTheDisk) {
    std::vector<Entry> entries{{"Big.app/", Entry::Folder}};
    for (unsigned i = 0; i < 3; ++i) {
        // Each large file is 9 MiB plus i*4099 bytes (9437184, 9441283, 9445382). The small ones
        // run from 0 to 3663 bytes in steps of 37, so empty entries are included.
        entries.push_back({"Big.app/large" + std::to_string(i), Entry::File, noise((9u << 20) + i * 4099, 10 + i)});
        for (unsigned j = 0; j < 100; ++j) {
            entries.push_back({"Big.app/small/" + std::to_string(i) + "-" + std::to_string(j), Entry::File, noise(j * 37, 100 * i + j)});
        }
    }
    const std::string archive = sandbox.path("Big.zip");
    writeZip(archive, entries);

    const Outcome outcome = unpack(archive, applications());
    ASSERT_FALSE(outcome.error) << outcome.error->description();
    expectProgressEndsAtOne(outcome);
    for (const Entry& entry : entries) {
        if (entry.type == Entry::File) {
            // The comparison uses == inside EXPECT_TRUE, so a mismatch prints only the entry name,
            // not megabytes of data.
            EXPECT_TRUE(readFile(fs::path(applications()) / entry.name) == entry.content) << entry.name;
        }
    }
}

TEST_F(KTUnarchiverTest, WithoutADestinationTheResultStaysInATemporaryFolder) {
    const std::string archive = sandbox.path("download");  // no extension: found by its signature
    writeZip(archive, {{"Quorix.app/Contents/Info.plist", Entry::File, "<plist/>"}});
    const Outcome outcome = unpack(archive, std::nullopt);
    ASSERT_FALSE(outcome.error);
    ASSERT_TRUE(outcome.result);
    // Without a destination, the result is a new folder directly inside the sandbox's temporary
    // folder, holding the unpacked tree. Leftovers are not checked here because that folder is the
    // result.
    EXPECT_EQ(fs::path(outcome.result->path()).parent_path(), fs::path(sandbox.tmp()));
    EXPECT_EQ(readFile(fs::path(outcome.result->path()) / "Quorix.app/Contents/Info.plist"), "<plist/>");
    expectProgressEndsAtOne(outcome);
}

TEST_F(KTUnarchiverTest, UnknownKindsAndBrokenArchivesFailAndLeaveTheDestinationAlone) {
    // An installed copy that none of the failures below may touch.
    writeFile(fs::path(applications()) / "Quorix.app/Contents/Old", "old");

    writeFile(sandbox.path("notes.txt"), "not an archive");
    Outcome outcome = unpack(sandbox.path("notes.txt"), applications());
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain(), "com.brevik.UnarchiverErrorDomain");
    EXPECT_EQ(outcome.error->code(), -1);
    EXPECT_EQ(outcome.error->localizedDescription(), "Unknown archive type.");
    EXPECT_FALSE(outcome.result);
    // The first 0.1 report comes before the kind is known, and nothing follows it when the kind is
    // Unknown.
    EXPECT_EQ(outcome.progress, std::vector<double>{0.1});

    const std::string archive = sandbox.path("cut.zip");
    writeZip(archive, {{"Quorix.app/Contents/blob", Entry::File, noise(200000, 2)}});
    const std::string whole = readFile(archive);
    // Keeping only the first half cuts the data. The name still ends in .zip, so it is taken as a
    // ZIP and the read failure is reported in the OSStatus domain.
    writeFile(archive, whole.substr(0, whole.size() / 2));
    outcome = unpack(archive, applications());
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain(), KTOSStatusErrorDomain);
    EXPECT_FALSE(outcome.result);

    // A destination that is a file can't be made into a folder.
    writeFile(sandbox.path("file-not-folder"), "x");
    writeZip(sandbox.path("ok.zip"), {{"a", Entry::File, "a"}});
    outcome = unpack(sandbox.path("ok.zip"), sandbox.path("file-not-folder"));
    ASSERT_TRUE(outcome.error);
    // There is no progress at all, so the destination is checked before the first report.
    EXPECT_TRUE(outcome.progress.empty());

    EXPECT_EQ(readFile(fs::path(applications()) / "Quorix.app/Contents/Old"), "old");
    // None of the three failures left a temporary folder behind.
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(KTUnarchiverTest, HostileEntriesAreRefusedAndNothingLandsOutside) {
    // victim sits beside home, so from the destination <sandbox>/home/Applications the path
    // ../../victim/planted resolves to <sandbox>/victim/planted.
    const fs::path victim = sandbox.path("victim");
    writeFile(victim / "file", "precious");
    const std::string outsideAbsolute = (victim / "planted").string();
    // Each case is a small archive with one way out. There are paths that climb or are absolute,
    // links whose targets leave the unpack folder directly or through another link, a file written
    // through a link, and links that stay inside the unpack folder but leave their own bundle. The
    // first case puts a harmless entry before the bad one.
    const struct {
        const char* what;
        std::vector<Entry> entries;
    } cases[] = {
        {"dot-dot path", {{"Quorix.app/x", Entry::File, "x"}, {"../../victim/planted", Entry::File, "evil"}}},
        {"dot-dot inside a path", {{"Quorix.app/../../victim/planted", Entry::File, "evil"}}},
        {"absolute path", {{outsideAbsolute, Entry::File, "evil"}}},
        {"link to an absolute path", {{"Quorix.app/link", Entry::Symlink, victim.string()}}},
        {"link climbing out", {{"Quorix.app/Contents/link", Entry::Symlink, "../../../victim"}}},
        {"write through a link", {{"Quorix.app/link", Entry::Symlink, "."}, {"Quorix.app/link/file", Entry::File, "evil"}}},
        {"link chain climbing out",
         {{"Quorix.app/up", Entry::Symlink, ".."}, {"escape", Entry::Symlink, "Quorix.app/up/../victim"}}},
        // Inside the unpack folder, but once the bundle is in place it points at whatever
        // the destination holds under that name.
        {"link leaving its bundle", {{"Quorix.app/Contents/other", Entry::Symlink, "../../Other.app"}}},
        {"link leaving its bundle through a chain",
         {{"Quorix.app/Contents/up", Entry::Symlink, ".."}, {"Quorix.app/Contents/other", Entry::Symlink, "up/../x"}}},
    };
    // Written once and checked after every case: a refused archive must leave the installed bundle
    // as it was.
    writeFile(fs::path(applications()) / "Quorix.app/Contents/Old", "old");
    for (const auto& c : cases) {
        // The same archive path is rewritten for each case.
        const std::string archive = sandbox.path("hostile.zip");
        writeZip(archive, c.entries);
        const Outcome outcome = unpack(archive, applications());
        ASSERT_TRUE(outcome.error) << c.what;
        EXPECT_EQ(outcome.error->domain(), "com.brevik.UnarchiverErrorDomain") << c.what << ": " << outcome.error->description();
        // Each case must be refused with the unsafe-entry code, not fail in some other way.
        EXPECT_EQ(outcome.error->code(), KTUnarchiverErrorCodeUnsafeEntry) << c.what;
        EXPECT_FALSE(outcome.result) << c.what;
        EXPECT_FALSE(fs::exists(victim / "planted")) << c.what;
        EXPECT_EQ(readFile(victim / "file"), "precious") << c.what;
        EXPECT_EQ(readFile(fs::path(applications()) / "Quorix.app/Contents/Old"), "old") << c.what;
        // "escape" is the root-level link from the chain case; it must not appear in the
        // destination.
        EXPECT_FALSE(fs::exists(fs::path(applications()) / "escape")) << c.what;
        EXPECT_TRUE(leftovers().empty()) << c.what;
    }
}

TEST_F(KTUnarchiverTest, DiskImagesUnpackThroughTheSevenZipTool) {
    // Skipped when the unarchiver reports no tool path.
    if (KTUnarchiver::sevenZipPath().empty()) GTEST_SKIP() << "7-Zip is not installed";
    const fs::path source = sandbox.path("volume");
    const std::string payload = noise(700000, 3);
    writeFile(source / "Quorix.app/Contents/MacOS/Quorix", "binary");
    writeFile(source / "Quorix.app/Contents/Resources/blob", payload);
    writeFile(source / "Read Me.txt", "hello");
    writeFile(source / ".DS_Store", "finder");
    writeFile(source / ".Trashes/x", "trash");
    const std::string image = sandbox.path("Quorix-image");  // found by its trailer
    // The helper named by QX_MAKE_TEST_DMG turns the source folder into an image at the given
    // path.
    pf::ProcessLaunch maker{QX_MAKE_TEST_DMG, {source.string(), image}};
    auto made = pf::Process::run(maker);
    ASSERT_TRUE(made && made->termination.succeeded());
    ASSERT_EQ(KTUnarchiver::archiveKindOfFileAtPath(image), KTUnarchiver::ArchiveKindDiskImage);

    const Outcome outcome = unpack(image, applications());
    ASSERT_FALSE(outcome.error) << outcome.error->description();
    ASSERT_TRUE(outcome.result);
    expectProgressEndsAtOne(outcome);
    EXPECT_EQ(readFile(fs::path(applications()) / "Quorix.app/Contents/Resources/blob"), payload);
    EXPECT_EQ(readFile(fs::path(applications()) / "Read Me.txt"), "hello");
    // Hidden volume entries such as .DS_Store and .Trashes are not copied, while Read Me.txt at
    // the volume root is.
    EXPECT_FALSE(fs::exists(fs::path(applications()) / ".DS_Store"));
    EXPECT_FALSE(fs::exists(fs::path(applications()) / ".Trashes"));
    EXPECT_TRUE(leftovers().empty());
    // Nothing is left under the sandbox's root/Volumes after the unpack.
    EXPECT_TRUE(pf::FileManager::contentsOfDirectory(sandbox.path("root/Volumes")).value_or(std::vector<std::string>{}).empty());

    // A damaged image is the tool's failure, with its exit status.
    std::string bytes = readFile(image);
    // Zeroing the first 64 bytes leaves the end of the file, where the trailer is looked for,
    // unchanged. The kind is therefore still disk image, and the failure comes from the tool.
    bytes.replace(0, 64, std::string(64, '\0'));
    writeFile(image, bytes);
    const Outcome damaged = unpack(image, sandbox.path("elsewhere"));
    ASSERT_TRUE(damaged.error);
    EXPECT_EQ(damaged.error->domain(), KTOSStatusErrorDomain);
    EXPECT_NE(damaged.error->code(), 0);
}

TEST_F(KTUnarchiverTest, AnArchiveWithNothingToMoveHasNeitherResultNorError) {
    // The archive holds only a .DS_Store, which is never unpacked, so there is nothing to move.
    // Completion still runs, with neither a result nor an error.
    writeZip(sandbox.path("finder-only.zip"), {{".DS_Store", Entry::File, "x"}});
    const Outcome outcome = unpack(sandbox.path("finder-only.zip"), applications());
    EXPECT_TRUE(outcome.completed);
    EXPECT_FALSE(outcome.error);
    EXPECT_FALSE(outcome.result);
}

TEST_F(KTUnarchiverTest, AsyncJobsRunInOrderOnTheUnarchiverQueue) {
    writeZip(sandbox.path("one.zip"), {{"One.app/a", Entry::File, "1"}});
    writeZip(sandbox.path("two.zip"), {{"One.app/a", Entry::File, "2"}});
    std::vector<std::string> seen;
    pf::DispatchSemaphore done;
    std::atomic<int> onQueue{0};
    // Both jobs are queued with the third argument true and no progress callback, and both target
    // the same file One.app/a.
    for (const char* name : {"one.zip", "two.zip"}) {
        KTUnarchiver::unpackArchiveAtURL(
            pf::URL::fileURLWithPath(sandbox.path(name)), pf::URL::fileURLWithPath(applications(), true), true, nullptr,
            [&, name](const std::optional<pf::URL>& result, const pf::Ref<pf::Error>& error) {
                // seen is only appended to from the completions. They must both run on the
                // unarchiver queue, one after the other, which the onQueue count checks.
                if (KTUnarchiver::queue()->isCurrent()) ++onQueue;
                seen.push_back(std::string(name) + (result && !error ? " ok" : " failed"));
                done.signal();
            });
    }
    // One wait per job, because each completion signals the semaphore once.
    done.wait();
    done.wait();
    EXPECT_EQ(seen, (std::vector<std::string>{"one.zip ok", "two.zip ok"}));
    EXPECT_EQ(onQueue.load(), 2);
    // "2" shows that the second job ran after the first and replaced its bundle.
    EXPECT_EQ(readFile(fs::path(applications()) / "One.app/a"), "2");
}

}  // namespace
