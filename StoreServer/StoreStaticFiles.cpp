/*
 * Maps decoded URL paths to regular files under one root folder and answers conditional and range
 * headers for them. open() first normalises the path lexically, refusing "..". It then opens the
 * file beneath the root descriptor with openat2, or on older kernels with a realpath prefix check.
 * It records size, modification time, inode and content type in a shared StoreOpenFile. decide()
 * takes that snapshot and the raw header values and picks 200, 206, 304 or 416 with the byte
 * window to send; entityTag() and lastModified() are the validators both sides compare.
 */
#include "StoreServer/StoreStaticFiles.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace store {

namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Accepts only a complete run of decimal digits: empty text, a sign, trailing characters or a
// value beyond 64 bits all give nullopt, e.g. "12x" fails because parsing stops at 'x'.
std::optional<std::uint64_t> parseNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string httpDate(std::int64_t seconds) {
    const time_t time = static_cast<time_t>(seconds);
    struct tm parts;
    gmtime_r(&time, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

// The trimmed text must match httpDate's layout to its very end, and timegm reads the fields as
// UTC; any other date layout yields nullopt.
std::optional<std::int64_t> parseHTTPDate(std::string_view text) {
    const std::string copy(trim(text));
    struct tm parts = {};
    const char* end = strptime(copy.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
    if (!end || *end != '\0') return std::nullopt;
    return static_cast<std::int64_t>(timegm(&parts));
}

// Whether a list of entity tags ("a", W/"b", *) names `tag` (weak comparison).
bool entityTagListMatches(std::string_view list, std::string_view tag) {
    const std::string_view opaque = tag;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view item = trim(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (item == "*") return true;
        // Dropping the W/ prefix makes the comparison weak: W/"x" and "x" both match our "x", and
        // a "*" item matches any tag.
        if (item.starts_with("W/")) item.remove_prefix(2);
        if (item == opaque) return true;
    }
    return false;
}

// Opens `relative` beneath `rootFd`, refusing anything that resolves outside.
int openBeneath(int rootFd, const std::string& root, const std::string& relative) {
    struct open_how how = {};
    how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // RESOLVE_BENEATH makes the kernel fail with EXDEV when any step, a symlink included, would
    // leave rootFd. O_NONBLOCK keeps a FIFO from blocking the open before open() checks for a
    // regular file.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how);
    // Only a kernel without openat2 (ENOSYS) falls through; any other failure returns -1 with
    // errno left for open() to classify.
    if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);

    // Kernels before 5.6: resolve the whole path and check that it is still below the root.
    char resolvedRoot[PATH_MAX];
    char resolved[PATH_MAX];
    if (!::realpath(root.c_str(), resolvedRoot)) return -1;
    if (!::realpath((root + "/" + relative).c_str(), resolved)) return -1;
    const std::string_view prefix(resolvedRoot);
    const std::string_view target(resolved);
    // The byte after the prefix must be '/', so root "/srv/a" does not accept "/srv/ab/x", and the
    // root itself (equal length) is refused.
    if (!target.starts_with(prefix) || target.size() <= prefix.size() || target[prefix.size()] != '/') {
        errno = EXDEV;
        return -1;
    }
    // O_NOFOLLOW refuses a final component that became a link after realpath checked it.
    return ::open(resolved, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
}

}  // namespace

StoreOpenFile::~StoreOpenFile() {
    if (fd >= 0) ::close(fd);
}

// Size, whole seconds, nanoseconds padded to nine hex digits and inode, all in hex; the
// surrounding double quotes are part of the tag that If-None-Match and If-Range compare against.
std::string StoreOpenFile::entityTag() const {
    char text[96];
    std::snprintf(text, sizeof text, "\"%llx-%llx%09llx-%llx\"", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(modifiedSeconds), static_cast<unsigned long long>(modifiedNanoseconds),
                  static_cast<unsigned long long>(inode));
    return text;
}

std::string StoreOpenFile::lastModified() const {
    return httpDate(modifiedSeconds);
}

// pread leaves the descriptor's offset untouched, so responses sharing one StoreOpenFile don't
// disturb each other; EINTR is retried, other errors return -1.
ssize_t StoreOpenFile::read(std::uint64_t offset, char* buffer, std::size_t count) const {
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, count, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR) return got;
    }
}

StoreStaticFiles::StoreStaticFiles(const std::string& root) : root_(root) {
    // If this fails, rootFd_ stays negative, valid() is false and every open() answers NotFound.
    rootFd_ = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

StoreStaticFiles::~StoreStaticFiles() {
    if (rootFd_ >= 0) ::close(rootFd_);
}

StoreStaticFiles::Lookup StoreStaticFiles::open(std::string_view urlPath, std::shared_ptr<StoreOpenFile>& file) const {
    if (rootFd_ < 0) return Lookup::NotFound;
    if (urlPath.find('\0') != std::string_view::npos) return Lookup::Forbidden;
    // Refuse ".." lexically before the file system is asked anything.
    std::string relative;
    std::string_view rest = urlPath;
    // Empty and "." segments are dropped, so "//a/./b" becomes "a/b"; a ".." anywhere is Forbidden
    // even if it would stay inside the root.
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") return Lookup::Forbidden;
        if (!relative.empty()) relative += '/';
        relative += segment;
    }
    if (relative.empty()) return Lookup::NotFound;

    const int fd = openBeneath(rootFd_, root_, relative);
    if (fd < 0) {
        // Escapes (EXDEV), refused links (ELOOP) and permission errors map to Forbidden;
        // everything else, including ENOENT, is NotFound.
        switch (errno) {
            case EXDEV:
            case ELOOP:
            case EACCES:
            case EPERM:
                return Lookup::Forbidden;
            default:
                return Lookup::NotFound;
        }
    }
    auto opened = std::make_shared<StoreOpenFile>();
    // From here the descriptor is owned by `opened`, so the early NotFound return below closes it
    // through the destructor.
    opened->fd = fd;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return Lookup::NotFound;
    // Reads block normally from here on.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    opened->size = static_cast<std::uint64_t>(status.st_size);
    opened->modifiedSeconds = status.st_mtim.tv_sec;
    opened->modifiedNanoseconds = status.st_mtim.tv_nsec;
    opened->inode = status.st_ino;
    opened->contentType = contentTypeForPath(relative);
    file = std::move(opened);
    return Lookup::Found;
}

StoreRangeDecision StoreStaticFiles::decide(const StoreOpenFile& file, std::string_view range,
                                            std::string_view ifRange, std::string_view ifNoneMatch,
                                            std::string_view ifModifiedSince) {
    // If-None-Match takes precedence: when it is present, If-Modified-Since is not consulted even
    // if no tag matches.
    StoreRangeDecision whole{200, 0, file.size};
    if (!ifNoneMatch.empty()) {
        if (entityTagListMatches(ifNoneMatch, file.entityTag())) return {304, 0, 0};
    } else if (!ifModifiedSince.empty()) {
        const auto since = parseHTTPDate(ifModifiedSince);
        // Whole seconds are compared, as an HTTP date has no fraction; an unparsable date is
        // ignored.
        if (since && file.modifiedSeconds <= *since) return {304, 0, 0};
    }

    range = trim(range);
    if (range.empty()) return whole;
    ifRange = trim(ifRange);
    if (!ifRange.empty()) {
        // An entity tag must match strongly; a date must be exactly our Last-Modified.
        const bool matches = ifRange.front() == '"' ? ifRange == file.entityTag() : ifRange == file.lastModified();
        if (!matches) return whole;
    }
    const std::size_t equals = range.find('=');
    if (equals == std::string_view::npos || !equalsIgnoringCase(trim(range.substr(0, equals)), "bytes")) return whole;
    const std::string_view spec = trim(range.substr(equals + 1));
    // Several ranges are answered with the whole file rather than a multipart body.
    if (spec.find(',') != std::string_view::npos) return whole;
    const std::size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return whole;
    const std::string_view first = trim(spec.substr(0, dash));
    const std::string_view last = trim(spec.substr(dash + 1));
    const StoreRangeDecision unsatisfiable{416, 0, 0};

    if (first.empty()) {  // the last n bytes
        const auto suffix = parseNumber(last);
        if (!suffix) return whole;
        // E.g. "bytes=-500" on 1000 bytes gives offset 500, length 500; "bytes=-5000" is clamped
        // to all 1000 bytes as a 206.
        if (*suffix == 0 || file.size == 0) return unsatisfiable;
        const std::uint64_t length = std::min(*suffix, file.size);
        return {206, file.size - length, length};
    }
    const auto start = parseNumber(first);
    if (!start) return whole;
    std::uint64_t end = file.size == 0 ? 0 : file.size - 1;
    if (!last.empty()) {
        const auto lastByte = parseNumber(last);
        if (!lastByte || *lastByte < *start) return whole;
        // "bytes=200-9999" on 1000 bytes clamps end to 999; a reversed range such as "bytes=5-2"
        // serves the whole file.
        end = std::min(*lastByte, end);
    }
    // "bytes=1000-" on a 1000-byte file is 416, while "bytes=999-" yields offset 999, length 1; an
    // empty file always lands here.
    if (*start >= file.size) return unsatisfiable;
    return {206, *start, end - *start + 1};
}

std::string StoreStaticFiles::contentTypeForPath(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {".zip", "application/zip"},
        {".json", "application/json"},
        {".plist", "application/x-plist"},
        {".html", "text/html; charset=utf-8"},
        {".txt", "text/plain; charset=utf-8"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
    };
    for (const auto& [extension, type] : kTypes) {
        if (path.size() >= extension.size() &&
            equalsIgnoringCase(path.substr(path.size() - extension.size()), extension))
            return std::string(type);
    }
    // A name with no listed extension, or no dot at all, gets the generic binary type.
    return "application/octet-stream";
}

}  // namespace store
