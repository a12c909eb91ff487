#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/URL.h"

// Errors of the unarchiver itself.
inline constexpr std::string_view KTUnarchiverErrorDomain = "com.brevik.UnarchiverErrorDomain";
inline constexpr std::int64_t KTUnarchiverErrorCodeUnknownArchiveType = -1;  // "Unknown archive type."
// An entry would be placed outside the folder the archive is unpacked into: an absolute
// path, a ".." component, a link pointing out of the folder, or a write through a link.
inline constexpr std::int64_t KTUnarchiverErrorCodeUnsafeEntry = -2;
// Failures of the tools and libraries that do the unpacking: the code is the tool's exit
// status or the library's error number, the description its own message.
inline constexpr std::string_view KTOSStatusErrorDomain = "pf.OSStatus";

// Unpacks ZIP archives and disk images.
//
// ZIP archives are read with libarchive from a seekable reader fed in chunks of
// kChunkSize bytes (so permissions and symbolic links survive), while a helper thread writes
// the entries already inflated to disk; disk images are extracted
// by the 7-Zip tool into a fresh mount point. Every entry is checked before it is written,
// and the unpacked tree once more afterwards: an archive that would place anything outside
// its unpack folder is refused as a whole with KTUnarchiverErrorCodeUnsafeEntry.
//
// With a destination folder the unpacked top-level items are moved into it, each
// replacing an item of the same name; the replaced item is kept aside until the new one
// is in place and restored if the move fails. Items named ".DS_Store" or ".Trashes" (in
// any letter case) are never moved or copied.
//
// Progress: 0.1 once the destination is ready, 0.8 spread over the unpacking itself,
// 0.1 once the result is in place.
//
// Thread rule: class operations only, safe from any thread. All work runs on one serial
// queue, "com.brevik.unarchiver.internal-queue"; the handlers are called there.
class KTUnarchiver {
public:
    enum ArchiveKind : int {
        ArchiveKindUnknown = 0,
        ArchiveKindZIP = 1,
        ArchiveKindDiskImage = 2,
    };

    using ProgressHandler = std::function<void(double fraction)>;
    // The result folder (the destination, or the temporary folder when there is none) and
    // an error; exactly one is set, except that both are missing when a destination was
    // given but the archive held nothing to move into it.
    using CompletionHandler = std::function<void(const std::optional<pf::URL>& resultURL, const pf::Ref<pf::Error>& error)>;

    static constexpr std::size_t kChunkSize = 0x40000;

    KTUnarchiver() = delete;

    // Unpacks the archive at `archiveURL` into `destinationFolderURL` (created with its
    // parents when missing). Without `async` the caller waits until the completion handler
    // has run; with it the work is queued and the call returns at once.
    static void unpackArchiveAtURL(const pf::URL& archiveURL, const std::optional<pf::URL>& destinationFolderURL,
                                   bool async, ProgressHandler progressHandler, CompletionHandler completionHandler);

    // The kind by the file-name extension ("zip", "dmg" in any case), else by the content:
    // the ZIP local-header signature at the start, or the "koly" trailer 512 bytes before
    // the end of a disk image.
    static ArchiveKind archiveKindOfFileAtPath(std::string_view path);
    // Whether an item of this name is left behind when unpacked items are moved or copied.
    static bool isIgnoredItemName(std::string_view name);
    // The queue every unpacking job runs on.
    static const pf::DispatchQueueRef& queue();
    // The 7-Zip program used for disk images ("/usr/bin/7zz", else "/usr/bin/7z"), or empty.
    static std::string sevenZipPath();

    // Moves each top-level item of `folder` that is not ignored into `destination`,
    // replacing an item of the same name there (the replaced item comes back when the move
    // fails). Stops at the first failure, whose error it returns; `movedPaths` receives the
    // destination path of every item moved, also when a later one failed.
    static pf::Ref<pf::Error> moveUnpackedItems(const std::string& folder, const std::string& destination,
                                                std::vector<std::string>& movedPaths);
};
