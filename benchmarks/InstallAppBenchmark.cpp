// Driver of the install-app comparison.
//
//   bench_install_app make <folder> <megabytes>   a bundle <folder>/tree/Bench.app of a few
//                                                 hundred files of mixed sizes (a quarter of
//                                                 them compress well), signed by a developer of the
//                                                 maker's team whose authority is
//                                                 <folder>/authority/anchor.pem, zipped into
//                                                 <folder>/Bench.zip
//   bench_install_app install <zip> <folder>      AFXInstallApp of the archive into the
//                                                 folder (team requirement checked, the
//                                                 bundle's name appended); prints seconds
//
// Run `install` with QUORIX_CODESIGN_ANCHORS naming the authority's anchor, and with HOME,
// the XDG folders and TMPDIR inside the work folder (the registration writes there, and the
// unpack folder should share the destination's file system, as it does on a desktop).
#include <archive.h>
#include <archive_entry.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Platform/Security/CodeSigner.h"
#include "Platform/Security/CodeSigningAuthority.h"
#include "SpecificTools/AppInstallation/AFXInstallApp.h"

namespace {

namespace fs = std::filesystem;

// Builds the bundle's minimal Contents (an Info.plist and a shell-script executable), then writes
// resource files until exactly `megabytes` MiB of resource data exist. The generator is seeded
// with a fixed value, so the same `megabytes` gives the same files and contents on every run. With
// `megabytes` of 0 the loop never runs and only the plist and the executable are written.
void writeContents(const fs::path& bundle, std::size_t megabytes) {
    fs::create_directories(bundle / "Contents/MacOS");
    std::ofstream(bundle / "Contents/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
           "<string>com.quorix.Bench</string><key>CFBundleExecutable</key><string>Bench</string></dict></plist>\n";
    std::ofstream(bundle / "Contents/MacOS/Bench") << "#!/bin/sh\n";
    // The executable gets mode 0744, and zipTree copies these permission bits into the archive
    // entries.
    fs::permissions(bundle / "Contents/MacOS/Bench", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    static const char* words[] = {"quorix ", "store ", "install ", "vendor ", "bundle ", "archive ", "resource ", "\n"};
    std::mt19937_64 random(11);
    // Converts MiB to bytes, e.g. 64 << 20 = 67108864.
    const std::size_t total = megabytes << 20;
    std::string buffer;
    for (std::size_t index = 0, written = 0; written < total; ++index) {
        // Files are spread round-robin over twelve group folders by index, e.g. file 13 lands in
        // group-1.
        const fs::path dir = bundle / "Contents/Resources" / ("group-" + std::to_string(index % 12));
        fs::create_directories(dir);
        std::size_t size;
        // index % 10 picks the size class: 0–4 small (4 KiB plus under 60 KiB), 5–7 medium (1 MiB
        // plus under 3 MiB), 8–9 large (8 MiB plus under 8 MiB).
        const int kind = static_cast<int>(index % 10);
        if (kind < 5) size = 4096 + random() % (60 << 10);           // many small files
        else if (kind < 8) size = (1 << 20) + random() % (3 << 20);  // medium
        else size = (8 << 20) + random() % (8 << 20);                // large
        // Trims the last file to what is left, so the sizes add up exactly to total and the loop
        // ends.
        size = std::min(size, total - written);
        buffer.resize(size);
        // One index in four (3, 7, 11, …) takes the text-like branch. The other branch fills the
        // buffer with 64-bit random words, eight bytes at a time.
        if (index % 4 != 3) {  // random: does not compress
            for (std::size_t i = 0; i + 8 <= size; i += 8) {
                const std::uint64_t value = random();
                std::memcpy(buffer.data() + i, &value, 8);
            }
        } else {  // text-like: compresses well
            // Whole words are copied back to back, and the last word is cut off at size.
            for (std::size_t i = 0; i < size;)
                for (const char* c = words[random() % 8]; *c && i < size; ++c) buffer[i++] = *c;
        }
        // The temporary stream is closed at the end of this statement, before the next file is
        // made.
        std::ofstream(dir / ("file-" + std::to_string(index) + ".bin"), std::ios::binary)
            .write(buffer.data(), static_cast<std::streamsize>(size));
        written += size;
    }
}

// Adds every directory and file under folder to a zip at zipPath. Entry names are relative to
// folder, and directory names end with "/". Permission bits are masked to 07777, so the executable
// bit set in writeContents survives the archive. Returns false only when the archive file cannot
// be opened.
bool zipTree(const fs::path& folder, const fs::path& zipPath) {
    struct archive* zip = archive_write_new();
    archive_write_set_format_zip(zip);
    if (archive_write_open_filename(zip, zipPath.c_str()) != ARCHIVE_OK) return false;
    // One 1 MiB copy buffer is reused for every file.
    std::vector<char> buffer(1 << 20);
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        struct archive_entry* entry = archive_entry_new();
        const bool directory = item.is_directory();
        archive_entry_set_pathname(entry, (item.path().lexically_relative(folder).string() + (directory ? "/" : "")).c_str());
        archive_entry_set_filetype(entry, directory ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, static_cast<unsigned>(item.status().permissions()) & 07777);
        if (!directory) archive_entry_set_size(entry, static_cast<la_int64_t>(item.file_size()));
        archive_write_header(zip, entry);
        if (!directory) {
            std::ifstream in(item.path(), std::ios::binary);
            // The last read of a file fails but still fills gcount, so the partial tail is written
            // too. For example, a 2.5 MiB file is written as 1 MiB, 1 MiB, then 0.5 MiB.
            while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
                archive_write_data(zip, buffer.data(), static_cast<size_t>(in.gcount()));
        }
        archive_entry_free(entry);
    }
    archive_write_close(zip);
    archive_write_free(zip);
    return true;
}

// Writes the bundle, signs it with an identity of AFXMakerTeamIdentifier issued by an authority
// kept under folder/authority, and only then zips the tree, so the archive holds the signed
// bundle. Any failure in preparing, issuing or signing prints the error (or a fallback text) and
// returns 1.
int make(const std::string& folder, std::size_t megabytes) {
    const fs::path tree = fs::path(folder) / "tree";
    const fs::path bundle = tree / "Bench.app";
    writeContents(bundle, megabytes);
    pf::Ref<pf::Error> error;
    auto authority = pf::CodeSigningAuthority::prepare(folder + "/authority", "Benchmark Authority", &error);
    auto identity = authority ? authority->issueIdentity("Benchmark Developer", AFXMakerTeamIdentifier, &error)
                              : std::nullopt;
    if (!identity || !pf::CodeSigner::signBundle(bundle.string(), *identity, {}, &error)) {
        std::fprintf(stderr, "bench_install_app: %s\n", error ? error->description().c_str() : "signing failed");
        return 1;
    }
    // Zips the tree folder rather than the bundle, so Bench.app/ is the archive's top level.
    return zipTree(tree, fs::path(folder) / "Bench.zip") ? 0 : 1;
}

// Times only the AFXInstallApp call, from the archive into folder, checked against
// AFXValidationTeamAnchor. The progress callback ignores its value. On success it prints the
// elapsed seconds with six decimals. On failure it prints nothing to stdout and returns 1.
int install(const std::string& zipPath, const std::string& folder) {
    const auto start = std::chrono::steady_clock::now();
    pf::Ref<pf::Error> error;
    const auto installed = AFXInstallApp(pf::URL::fileURLWithPath(zipPath), pf::URL::fileURLWithPath(folder, true), true,
                                         AFXValidationTeamAnchor, false, [](double) {}, &error);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!installed) {
        std::fprintf(stderr, "bench_install_app: %s\n", error ? error->description().c_str() : "failed");
        return 1;
    }
    std::printf("%.6f\n", seconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // strtoul gives 0 for a non-numeric size, which builds a bundle with no resource files. Any
    // other argument shape prints usage and exits with 2.
    if (argc == 4 && std::strcmp(argv[1], "make") == 0) return make(argv[2], std::strtoul(argv[3], nullptr, 10));
    if (argc == 4 && std::strcmp(argv[1], "install") == 0) return install(argv[2], argv[3]);
    std::fprintf(stderr, "usage: bench_install_app make <folder> <megabytes> | install <zip> <folder>\n");
    return 2;
}
