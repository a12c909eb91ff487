#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Error.h"

namespace pf {

// The seal of a bundle's files: the signing identifier and one entry per file or symbolic
// link of the bundle (folders are implied by the paths), in bytewise path order.
//
// Text form, one record per line, fields separated by one space, each path or link text
// percent-encoded ("%" followed by two upper-case hex digits for '%', space, control
// characters and DEL):
//
//   qx-code-resources 1
//   identifier <identifier>
//   file <path> <size> <x|-> <sha-256, 64 lower-case hex digits>
//   link <path> <link text>
//
// Reading is strict, since a manifest is hostile until its signature is checked: paths
// are bundle-relative with no empty, "." or ".." component, strictly increasing, and never
// below a file or a link (nothing is reached through a link); link texts are relative and
// may only climb ("../") before naming components, never out of the bundle. Anything else
// is refused with a CodeSignatureResourcesInvalid error naming the line.
//
// ofBundle() walks a bundle without following links, streams every file through SHA-256
// on several threads (a file is never held in memory whole) and refuses items the seal
// can't hold: devices, pipes and sockets, set-user-ID or set-group-ID files, and files or
// folders anyone can write (CodeSignatureBadBundleFormat), and links that point out of the
// bundle (CodeSignatureInvalidSymlink). Signing and checking a bundle both walk it this way,
// so such a bundle can neither be signed nor pass a check.
//
// Thread rule: a plain value; ofBundle() is safe from any thread.
class ResourceManifest {
public:
    struct Entry {
        enum class Kind { File, Link };
        Kind kind = Kind::File;
        std::string path;          // bundle-relative, '/'-separated
        std::uint64_t size = 0;    // files
        bool executable = false;   // files: any execute bit
        std::string digest;        // files: SHA-256, lower-case hex
        std::string target;        // links: the link text
        bool operator==(const Entry&) const = default;
    };

    // The paths that differ between a sealed manifest and the bundle as found.
    struct Differences {
        std::vector<std::string> added, missing, altered;
        bool empty() const { return added.empty() && missing.empty() && altered.empty(); }
    };

    static constexpr std::size_t kMaximumSize = std::size_t{64} << 20;
    static constexpr std::size_t kMaximumPathLength = 4096;

    std::string identifier;
    std::vector<Entry> entries;

    static std::optional<ResourceManifest> fromData(const Data& data, Ref<Error>* error = nullptr);
    Data toData() const;

    // The manifest of the bundle at `bundlePath` as it is now, leaving out `excluded`
    // (bundle-relative paths). `threads` 0 means one per processor.
    static std::optional<ResourceManifest> ofBundle(const std::string& bundlePath, std::string identifier,
                                                    const std::set<std::string>& excluded,
                                                    Ref<Error>* error = nullptr, unsigned threads = 0);

    static Differences compare(const ResourceManifest& sealed, const ResourceManifest& found);

    // Whether a link at `path` with text `target` stays inside the bundle (the rule above).
    static bool isLinkTargetInside(std::string_view path, std::string_view target);
};

}  // namespace pf
