// Driver of the unpack-zip and first-phase comparisons.
//
//   bench_unpack make-tree <folder> <megabytes>   a mixed tree: text-like files that
//                                                 compress well, random ones that don't,
//                                                 many small files and some folders
//   bench_unpack zip <folder> <archive.zip>       the tree as a ZIP archive (libarchive)
//   bench_unpack unpack <archive.zip> <folder>    KTUnarchiver into the folder; prints seconds
//   bench_unpack first-phase                      one first phase of AFXInstallationManager
//                                                 against $QUORIX_DOWNLOAD_HOST; prints seconds
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Installer/AFXInstallationManager.h"
#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Toolkit/Helpers/Archives/KTUnarchiver.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int makeTree(const std::string& folder, std::size_t megabytes) {
    // The fixed seed 42 produces the same tree each time for the same megabytes argument.
    std::mt19937_64 random(42);
    // Converts megabytes to bytes: 64 becomes 67,108,864.
    const std::size_t total = megabytes << 20;
    std::size_t written = 0;
    static const char* words[] = {"quorix ", "store ", "install ", "vendor ", "bundle ", "archive ", "resource ", "\n"};
    std::string buffer;
    // index selects the folder (group-0..39/sub-0..6), the size class and the content. Files keep
    // being added until total is reached.
    for (int index = 0; written < total; ++index) {
        const fs::path dir = fs::path(folder) / ("group-" + std::to_string(index % 40)) / ("sub-" + std::to_string(index % 7));
        fs::create_directories(dir);
        std::size_t size;
        const int kind = index % 10;
        // index % 10 chooses the size: 0–4 give 512..16,895 bytes, 5–7 give 1,048,576..5,242,879,
        // and 8–9 give 8,388,608..16,777,215.
        if (kind < 5) size = 512 + random() % 16384;              // many small files
        else if (kind < 8) size = (1 << 20) + random() % (4 << 20);  // medium
        else size = (8 << 20) + random() % (8 << 20);              // large
        // The last file is clipped so that written ends exactly at total.
        size = std::min(size, total - written);
        buffer.resize(size);
        if (index % 2 == 0) {  // random: does not compress
            // Only whole 8-byte words are filled. When size is not a multiple of 8, the last one
            // to seven bytes keep whatever the buffer held before.
            for (std::size_t i = 0; i + 8 <= size; i += 8) {
                const std::uint64_t value = random();
                std::memcpy(buffer.data() + i, &value, 8);
            }
        } else {  // text-like: compresses well
            std::size_t i = 0;
            while (i < size) {
                const char* word = words[random() % 8];
                // Copying stops at size, so the last word may be cut short.
                for (const char* c = word; *c && i < size; ++c) buffer[i++] = *c;
            }
        }
        std::ofstream(dir / ("file-" + std::to_string(index) + (index % 2 == 0 ? ".bin" : ".txt")), std::ios::binary)
            .write(buffer.data(), static_cast<std::streamsize>(size));
        written += size;
    }
    return 0;
}

int zipTree(const std::string& folder, const std::string& zipPath) {
    struct archive* zip = archive_write_new();
    archive_write_set_format_zip(zip);
    if (archive_write_open_filename(zip, zipPath.c_str()) != ARCHIVE_OK) return 1;
    std::vector<char> buffer(1 << 20);
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        struct archive_entry* entry = archive_entry_new();
        // Directory entries get a trailing slash, and every path is relative to the folder.
        const std::string name = fs::relative(item.path(), folder).string() + (item.is_directory() ? "/" : "");
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, item.is_directory() ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, item.is_directory() ? 0755 : 0644);
        // The size of each regular file is set before its header is written.
        if (!item.is_directory()) archive_entry_set_size(entry, static_cast<la_int64_t>(item.file_size()));
        archive_write_header(zip, entry);
        if (!item.is_directory()) {
            std::ifstream in(item.path(), std::ios::binary);
            // The condition also holds for a final short read (gcount > 0), so the tail of each
            // file is written too.
            while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
                archive_write_data(zip, buffer.data(), static_cast<size_t>(in.gcount()));
            }
        }
        archive_entry_free(entry);
    }
    // The archive is closed before it is freed.
    archive_write_close(zip);
    archive_write_free(zip);
    return 0;
}

// The printed seconds are measured from just before the call. The exit status is 1 unless the
// handler reported a URL and no error.
int unpack(const std::string& zipPath, const std::string& folder) {
    const auto start = Clock::now();
    bool ok = false;
    KTUnarchiver::unpackArchiveAtURL(pf::URL::fileURLWithPath(zipPath), pf::URL::fileURLWithPath(folder, true), false, nullptr,
                                     [&](const std::optional<pf::URL>& result, const pf::Ref<pf::Error>& error) {
                                         ok = result && !error;
                                         if (error) std::fprintf(stderr, "%s\n", error->description().c_str());
                                     });
    std::printf("%.6f\n", secondsSince(start));
    return ok ? 0 : 1;
}

// Times the install from its start until the first-phase handler signals done. It then stops the
// installation and waits for the stop callback before returning.
int firstPhase() {
    const auto manager = AFXInstallationManager::makeWithAppID(217);
    pf::DispatchSemaphore done;
    bool failed = false;
    manager->setFirstPhaseDidFinishHandler([done] { done.signal(); });
    const auto start = Clock::now();
    manager->installWithProgressBlock(nullptr, [&failed, done](const pf::Ref<pf::Error>& error) {
        std::fprintf(stderr, "%s\n", error ? error->description().c_str() : "finished");
        // Reaching this handler at all, with or without an error, makes the exit status 1.
        failed = true;
        done.signal();
    });
    done.wait();
    std::printf("%.6f\n", secondsSince(start));
    pf::DispatchSemaphore stopped;
    manager->stopInstallationWithCallback([stopped] { stopped.signal(); });
    stopped.wait();
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // std::stoul throws for a size argument that is not numeric.
    if (args.size() == 3 && args[0] == "make-tree") return makeTree(args[1], std::stoul(args[2]));
    if (args.size() == 3 && args[0] == "zip") return zipTree(args[1], args[2]);
    if (args.size() == 3 && args[0] == "unpack") return unpack(args[1], args[2]);
    if (args.size() == 1 && args[0] == "first-phase") return firstPhase();
    // Any other command or argument count prints usage and exits with 2.
    std::fprintf(stderr, "usage: bench_unpack make-tree <folder> <MB> | zip <folder> <zip> | unpack <zip> <folder> | first-phase\n");
    return 2;
}
