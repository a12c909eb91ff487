// Driver of the verify-bundle comparison.
//
//   bench_verify_bundle make <folder> <megabytes>   a signed bundle <folder>/Bench.app of a
//                                                   few hundred files of mixed sizes (and the
//                                                   authority that signed it, in <folder>/authority)
//   bench_verify_bundle verify <bundle>             checks its signature and seal; prints seconds
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Platform/Security/CodeSignatureStatus.h"
#include "Platform/Security/CodeSigner.h"
#include "Platform/Security/CodeSigningAuthority.h"
#include "Platform/Security/StaticCode.h"

namespace {

namespace fs = std::filesystem;

// Builds the bundle in steps: Info.plist, then random resource files until exactly `megabytes` MiB
// are written, then the executable. Only after that does it prepare the authority under
// `<folder>/authority`, issue an identity and sign the bundle. Returns 1 and prints the error if
// any signing step fails.
int make(const std::string& folder, std::size_t megabytes) {
    const fs::path bundle = fs::path(folder) / "Bench.app";
    fs::create_directories(bundle / "Contents/MacOS");
    std::ofstream(bundle / "Contents/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
           "<string>com.quorix.Bench</string><key>CFBundleExecutable</key><string>Bench</string></dict></plist>\n";
    // The fixed seed 7 means two runs with the same `megabytes` get the same file sizes and the
    // same bytes, so bundles can be compared across runs.
    std::mt19937_64 random(7);
    // Converts MiB to bytes: 5 gives 5 << 20 = 5,242,880.
    const std::size_t total = megabytes << 20;
    std::size_t written = 0;
    std::vector<char> buffer;
    // The loop ends once `written` reaches `total`, so 0 megabytes gives no resource files. Files
    // are spread over 12 folders by index % 12, so file 13 lands in group-1.
    for (int index = 0; written < total; ++index) {
        const fs::path dir = bundle / "Contents/Resources" / ("group-" + std::to_string(index % 12));
        fs::create_directories(dir);
        std::size_t size;
        // The last digit of the index picks the size class. Digits 0–4 draw 4 KiB to just under 64
        // KiB, 5–7 draw 1 MiB to under 4 MiB, and 8–9 draw 8 MiB to under 24 MiB.
        const int kind = index % 10;
        if (kind < 5) size = 4096 + random() % (60 << 10);                  // many small files
        else if (kind < 8) size = (1 << 20) + random() % (3 << 20);         // medium
        else size = (8 << 20) + random() % (16 << 20);                      // large
        // Clips the last file so the total is hit exactly: with 200 bytes left and 50,000 drawn,
        // that file gets 200 bytes.
        size = std::min(size, total - written);
        buffer.resize(size);
        // Fills whole 8-byte words only, so when `size` is not a multiple of 8 the last 1–7 bytes
        // keep what `buffer` already held.
        for (std::size_t i = 0; i + 8 <= size; i += 8) {
            const std::uint64_t value = random();
            std::memcpy(buffer.data() + i, &value, 8);
        }
        std::ofstream(dir / ("file-" + std::to_string(index) + ".bin"), std::ios::binary).write(buffer.data(), static_cast<std::streamsize>(size));
        written += size;
    }
    // The executable and its permissions are set before signing, so they are on disk when
    // `signBundle` walks the bundle.
    std::ofstream(bundle / "Contents/MacOS/Bench") << "#!/bin/sh\n";
    fs::permissions(bundle / "Contents/MacOS/Bench", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);

    pf::Ref<pf::Error> error;
    auto authority = pf::CodeSigningAuthority::prepare(folder + "/authority", "Benchmark Authority", &error);
    // `issueIdentity` runs only if `prepare` returned an authority. Otherwise `identity` stays
    // empty and the check below prints `prepare`'s error.
    auto identity = authority ? authority->issueIdentity("Benchmark Developer", "K4RT9WZ2NB", &error) : std::nullopt;
    // Short-circuit: `signBundle` is reached only with an identity, and it is called with empty
    // options.
    if (!identity || !pf::CodeSigner::signBundle(bundle.string(), *identity, {}, &error)) {
        std::fprintf(stderr, "bench_verify_bundle: %s\n", error ? error->description().c_str() : "failed");
        return 1;
    }
    return 0;
}

// The timed span covers both opening the static code and checking it across all architectures. On
// success only the seconds go to stdout, with six decimals. On failure the status number goes to
// stderr and the function returns 1.
int verify(const std::string& bundle) {
    const auto start = std::chrono::steady_clock::now();
    std::shared_ptr<pf::StaticCode> code;
    pf::Ref<pf::Error> error;
    // `checkValidity` is called only when `createWithPath` reported OK; any other status skips
    // straight to the timing and the error report.
    int status = pf::StaticCode::createWithPath(bundle, 0, &code);
    if (status == pf::CodeSignatureOK) status = code->checkValidity(pf::StaticCode::CheckAllArchitectures, nullptr, &error);
    // Elapsed time is taken before the status is looked at. `steady_clock` keeps changes to the
    // wall clock out of the result.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != pf::CodeSignatureOK) {
        std::fprintf(stderr, "bench_verify_bundle: status %d %s\n", status, error ? error->description().c_str() : "");
        return 1;
    }
    std::printf("%.6f\n", seconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // `strtoul` reads base 10, so a non-numeric size gives 0 and a bundle with no resource files.
    // Exit code 2 marks bad usage, apart from 1 for a failed run.
    if (argc == 4 && std::strcmp(argv[1], "make") == 0) return make(argv[2], std::strtoul(argv[3], nullptr, 10));
    if (argc == 3 && std::strcmp(argv[1], "verify") == 0) return verify(argv[2]);
    std::fprintf(stderr, "usage: bench_verify_bundle make <folder> <megabytes> | verify <bundle>\n");
    return 2;
}
