#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace store {

// One file of the served folder, opened for one response. The descriptor closes with the
// last reference, so a response keeps reading the file it started with even when the
// file is replaced meanwhile.
struct StoreOpenFile {
    int fd = -1;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::uint64_t inode = 0;
    std::string contentType;

    ~StoreOpenFile();
    // A strong validator that changes whenever the file's content may have: size,
    // modification time (nanoseconds) and inode, e.g. "\"4000-17f3a…-2b1\"".
    std::string entityTag() const;
    // The modification time as an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT").
    std::string lastModified() const;
    // Reads up to `size` bytes at `offset`; 0 at the end, -1 on failure.
    ssize_t read(std::uint64_t offset, char* buffer, std::size_t size) const;
};

// What the server answers for a GET of a file, given the request's conditional headers.
struct StoreRangeDecision {
    int status = 200;           // 200, 206, 304 or 416
    std::uint64_t offset = 0;   // first byte sent
    std::uint64_t length = 0;   // bytes sent
};

// The files below one root folder, served read-only. Paths never leave the root: a ".."
// segment is refused outright, and the file is opened beneath the root's descriptor so
// that no symbolic link (absolute, relative or in a parent folder) can lead outside; a
// link that stays inside is followed. Only regular files are served.
// Thread rule: immutable after construction; open() may run on any thread.
class StoreStaticFiles {
public:
    enum class Lookup { Found, NotFound, Forbidden };

    // False from valid() when the root cannot be opened as a folder.
    explicit StoreStaticFiles(const std::string& root);
    ~StoreStaticFiles();
    StoreStaticFiles(const StoreStaticFiles&) = delete;
    StoreStaticFiles& operator=(const StoreStaticFiles&) = delete;

    bool valid() const { return rootFd_ >= 0; }
    const std::string& root() const { return root_; }

    // Opens the file at a decoded URL path ("/a/b.zip").
    Lookup open(std::string_view urlPath, std::shared_ptr<StoreOpenFile>& file) const;

    // The answer to a request with these header values (empty when absent): Range
    // ("bytes=a-b", "bytes=a-", "bytes=-n"; several ranges or a malformed header are
    // ignored, which the protocol allows), If-Range (an entity tag or the HTTP date of
    // Last-Modified; a mismatch serves the whole file), If-None-Match and
    // If-Modified-Since (304 when the client's copy is current).
    static StoreRangeDecision decide(const StoreOpenFile& file, std::string_view range, std::string_view ifRange,
                                     std::string_view ifNoneMatch, std::string_view ifModifiedSince);

    static std::string contentTypeForPath(std::string_view path);

private:
    std::string root_;
    int rootFd_ = -1;
};

}  // namespace store
