/*
 * Builds, writes, reads and compares a bundle's resource manifest. The manifest is text: a header
 * line, an identifier line, then one file or link record per relative path in strictly increasing
 * order. ofBundle walks the folder tree through descriptors relative to the bundle root, refusing
 * unsafe modes and links that leave the bundle. It sorts the entries by whole path, then hashes
 * the files with SHA-256 on several threads. fromData checks every field, the order and that no
 * path lies below a file or link; toData writes the same form. compare merges two sorted entry
 * lists into missing, added and altered paths.
 */
#include "Platform/Security/ResourceManifest.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "Platform/Security/CodeSignatureStatus.h"
#include "Platform/System/FileIO.h"

namespace pf {

namespace {

// Must be the exact first line; any other text is refused as an unknown version.
constexpr std::string_view kHeader = "qx-code-resources 1";
// Limits recursion in BundleWalker::walk so a deeply nested folder tree cannot exhaust the stack.
constexpr std::size_t kMaximumDepth = 256;
// One 1 MiB read buffer per hashing thread.
constexpr std::size_t kHashBufferSize = std::size_t{1} << 20;

// ---- text form -------------------------------------------------------------------------

bool needsEscape(unsigned char c) { return c <= 0x20 || c == 0x7f || c == '%'; }

// Percent-escapes control bytes, space, DEL and '%' with uppercase hex, e.g. a space (0x20)
// becomes "%20". No encoded field then contains a space, so split can separate the fields of a
// record. Bytes from 0x80 upward pass unchanged.
std::string encode(std::string_view text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (needsEscape(c)) {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Accepts only uppercase hex, matching encode, so "%2f" is refused and each text keeps a single
// spelling.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Inverse of encode. It refuses a raw byte that needed escaping, a '%' with fewer than two hex
// digits after it, and an escape of a byte that needs none. For example "%41" is refused because
// 'A' is written plainly, while "%25" gives '%'. The escape "%00" is refused as well.
std::optional<std::string> decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c != '%') {
            if (needsEscape(c)) return std::nullopt;
            out += static_cast<char>(c);
            continue;
        }
        // The two digits sit at i + 1 and i + 2, so i + 2 must be a valid index.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const char decoded = static_cast<char>(high * 16 + low);
        // Only what must be escaped may be: every text has exactly one spelling.
        if (decoded == '\0' || !needsEscape(static_cast<unsigned char>(decoded))) return std::nullopt;
        out += decoded;
        i += 2;
    }
    return out;
}

// Splits on every single space and keeps empty fields. A double or trailing space therefore yields
// an empty field that the record checks reject. The result always has at least one field, so
// fields[0] can be read unguarded.
std::vector<std::string_view> split(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t space = line.find(' ', start);
        fields.push_back(line.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    return fields;
}

// Same splitting on '/': "a//b", a leading '/' or a trailing '/' each give an empty component.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

// Refuses empty and over-long paths, absolute paths and trailing slashes (through their empty
// components), and "." or ".." components, so a decoded path cannot name anything outside the
// bundle root.
bool isSafeRelativePath(std::string_view path) {
    if (path.empty() || path.size() > ResourceManifest::kMaximumPathLength) return false;
    for (std::string_view part : components(path)) {
        if (part.empty() || part == "." || part == "..") return false;
    }
    return true;
}

// Exactly 64 lowercase hex characters, the length of a SHA-256 digest written as hex.
bool isDigest(std::string_view text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Leading zeros are refused so each size has one spelling. At most 19 digits keeps the value below
// 10^19, under the uint64 maximum of about 1.8 × 10^19, so the accumulation cannot overflow.
std::optional<std::uint64_t> parseSize(std::string_view text) {
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

Ref<Error> lineError(std::size_t line, std::string_view what) {
    return codeSignatureError(CodeSignatureResourcesInvalid, "line " + std::to_string(line) + ": " + std::string(what));
}

// Every proper ancestor of `path` ("a/b/c" -> "a", "a/b").
std::vector<std::string_view> ancestors(std::string_view path) {
    // The results are views into `path`, so `path` must outlive them.
    std::vector<std::string_view> result;
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
        result.push_back(path.substr(0, slash));
    return result;
}

// ---- walking and hashing ---------------------------------------------------------------

struct FileDescriptor {
    // Owns the descriptor and closes it on destruction; copying is deleted so it is never closed
    // twice.
    int fd = -1;
    explicit FileDescriptor(int value) : fd(value) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Appends the entries of one walk to the caller's vector in per-folder name order, which is not
// whole-path order; the caller sorts afterwards. The walk stops at the first failure.
class BundleWalker {
public:
    BundleWalker(const std::set<std::string>& excluded, std::vector<ResourceManifest::Entry>& entries)
        : excluded_(excluded), entries_(entries) {}

    // `folder` is an open descriptor of the folder whose relative path is `prefix` (empty at the
    // root). `depth` counts the levels below the root.
    bool walk(int folder, const std::string& prefix, std::size_t depth, Ref<Error>* error) {
        if (depth > kMaximumDepth) return fail(error, CodeSignatureBadBundleFormat, prefix, "folders nest too deep");
        // Opens the folder again because fdopendir takes over the descriptor and closedir closes
        // it, while `folder` stays owned by the caller.
        const int listFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (!dir) {
            if (listFd >= 0) ::close(listFd);
            return fail(error, CodeSignatureBadResource, prefix, std::strerror(errno));
        }
        // Reading all names before recursing closes the listing before any child is opened.
        // Sorting makes the order independent of the file system.
        std::vector<std::string> names;
        while (dirent* item = ::readdir(dir)) {
            const std::string_view name = item->d_name;
            if (name != "." && name != "..") names.emplace_back(name);
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::string path = prefix.empty() ? name : prefix + "/" + name;
            // Exclusions match whole relative paths; an excluded folder is skipped with everything
            // inside it.
            if (excluded_.count(path)) continue;
            if (path.size() > ResourceManifest::kMaximumPathLength)
                return fail(error, CodeSignatureBadBundleFormat, path, "the path is too long");
            // AT_SYMLINK_NOFOLLOW classifies a link itself rather than what it points to.
            struct stat status {};
            if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
                return fail(error, CodeSignatureBadResource, path, std::strerror(errno));
            if (const char* unsafe = unsafeMode(status))
                return fail(error, CodeSignatureBadBundleFormat, path, unsafe);
            if (S_ISDIR(status.st_mode)) {
                // O_NOFOLLOW makes the open fail if the name has become a link since fstatat. The
                // child descriptor stays open only for the recursive walk.
                FileDescriptor child(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (child.fd < 0) return fail(error, CodeSignatureBadResource, path, std::strerror(errno));
                if (!walk(child.fd, path, depth + 1, error)) return false;
            } else if (S_ISREG(status.st_mode)) {
                ResourceManifest::Entry entry;
                entry.path = path;
                // A provisional size from stat; hashFile replaces it with the number of bytes
                // actually read.
                entry.size = static_cast<std::uint64_t>(status.st_size);
                entry.executable = (status.st_mode & 0111) != 0;
                entries_.push_back(std::move(entry));
            } else if (S_ISLNK(status.st_mode)) {
                // The buffer is one byte longer than allowed because readlinkat truncates silently
                // without reporting it. A result that fills the whole buffer, kMaximumPathLength +
                // 1 bytes, therefore marks a target that is too long.
                std::string target(std::size_t(ResourceManifest::kMaximumPathLength) + 1, '\0');
                const ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
                if (length < 0) return fail(error, CodeSignatureBadResource, path, std::strerror(errno));
                target.resize(static_cast<std::size_t>(length));
                if (target.size() > ResourceManifest::kMaximumPathLength ||
                    !ResourceManifest::isLinkTargetInside(path, target))
                    return fail(error, CodeSignatureInvalidSymlink, path, "the link points to \u201c" + target + "\u201d");
                ResourceManifest::Entry entry;
                entry.kind = ResourceManifest::Entry::Kind::Link;
                entry.path = path;
                entry.target = std::move(target);
                entries_.push_back(std::move(entry));
            } else {
                // Sockets, pipes and device nodes are refused instead of skipped.
                return fail(error, CodeSignatureBadBundleFormat, path, "only files, folders and links can be sealed");
            }
        }
        return true;
    }

private:
    // A set-ID program in a bundle would run with its owner's rights for whoever starts it,
    // and a file or folder anyone can write may change after it was sealed or checked:
    // neither is sealed nor accepted.
    static const char* unsafeMode(const struct stat& status) {
        if (S_ISREG(status.st_mode) && (status.st_mode & (S_ISUID | S_ISGID)) != 0)
            return "set-user-ID or set-group-ID files cannot be sealed";
        if ((S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) && (status.st_mode & S_IWOTH) != 0)
            return "items anyone can write cannot be sealed";
        return nullptr;
    }

    // The error is optional; the return value alone reports failure.
    static bool fail(Ref<Error>* error, int status, const std::string& path, std::string_view reason) {
        if (error) *error = codeSignatureError(status, "\u201c" + path + "\u201d: " + std::string(reason));
        return false;
    }

    const std::set<std::string>& excluded_;
    std::vector<ResourceManifest::Entry>& entries_;
};

// Streams one file through SHA-256; the size is what was read.
bool hashFile(int root, ResourceManifest::Entry& entry, std::vector<unsigned char>& buffer, EVP_MD_CTX* context,
              std::string& failure) {
    // The file is opened again by relative path, since time has passed since the walk saw it.
    FileDescriptor file(openBeneath(root, entry.path, O_RDONLY));
    if (file.fd < 0) {
        failure = std::strerror(errno);
        return false;
    }
    struct stat status {};
    // fstat on the opened descriptor checks the object actually being read, not the one the walk
    // saw earlier.
    if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        failure = "not a regular file any more";
        return false;
    }
    ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // The context is set up again for each file, so one context per thread serves many files.
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
        failure = "SHA-256 is not available";
        return false;
    }
    std::uint64_t total = 0;
    while (true) {
        const ssize_t count = ::read(file.fd, buffer.data(), buffer.size());
        // A read interrupted by a signal is retried rather than reported.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            failure = std::strerror(errno);
            return false;
        }
        if (count == 0) break;
        EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(count));
        total += static_cast<std::uint64_t>(count);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest, &length) != 1) {
        failure = "SHA-256 failed";
        return false;
    }
    // Digest, size and mode all come from the opened file, so they describe the bytes that were
    // hashed.
    entry.digest = Data(digest, length).hexString();
    entry.size = total;
    entry.executable = (status.st_mode & 0111) != 0;
    return true;
}

// Hashes every file entry, largest first, on `threads` threads that take the next file
// as they finish one, so both big and small files keep every thread busy.
bool hashFiles(int root, std::vector<ResourceManifest::Entry>& entries, unsigned threads, Ref<Error>* error) {
    // Pointers into `entries`; the vector must not grow or shrink while the workers run.
    std::vector<ResourceManifest::Entry*> files;
    for (auto& entry : entries) {
        if (entry.kind == ResourceManifest::Entry::Kind::File) files.push_back(&entry);
    }
    // Largest first so a big file is not left for last; the sort is stable, so equal sizes keep
    // path order.
    std::stable_sort(files.begin(), files.end(), [](auto* a, auto* b) { return a->size > b->size; });
    // 0 means one thread per hardware thread. hardware_concurrency may report 0, hence the floor
    // of 1.
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    // Capped at 16 and at the number of files. For example, 3 files with 8 requested threads run
    // on 3. With no files it stays at 1, and the calling thread finds no work.
    threads = static_cast<unsigned>(std::min<std::size_t>({threads, 16, std::max<std::size_t>(files.size(), 1)}));

    // fetch_add gives each index to exactly one worker.
    std::atomic<std::size_t> next{0};
    // Once set, no worker takes another file; files already being hashed still finish.
    std::atomic<bool> failed{false};
    std::mutex failureMutex;
    std::string failurePath, failureReason;
    auto work = [&] {
        std::vector<unsigned char> buffer(kHashBufferSize);
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        std::string reason;
        while (context && !failed.load(std::memory_order_relaxed)) {
            const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= files.size()) break;
            if (!hashFile(root, *files[index], buffer, context, reason)) {
                std::lock_guard lock(failureMutex);
                // Under the mutex, only the first failure records its path and reason; later ones
                // are dropped.
                if (!failed.exchange(true)) {
                    failurePath = files[index]->path;
                    failureReason = reason;
                }
            }
        }
        // A worker that could not get a digest context reports it with an empty path.
        if (!context) {
            std::lock_guard lock(failureMutex);
            if (!failed.exchange(true)) failureReason = "out of memory";
        }
        EVP_MD_CTX_free(context);
    };
    std::vector<std::thread> helpers;
    // The calling thread is itself one worker, so threads - 1 helpers are started.
    for (unsigned i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the ones running share the work
        }
    }
    work();
    // All helpers are joined before the failure fields are read.
    for (auto& helper : helpers) helper.join();
    if (failed) {
        if (error) *error = codeSignatureError(CodeSignatureBadResource, "\u201c" + failurePath + "\u201d: " + failureReason);
        return false;
    }
    return true;
}

}  // namespace

// ---- ResourceManifest ------------------------------------------------------------------

bool ResourceManifest::isLinkTargetInside(std::string_view path, std::string_view target) {
    // Refuses an empty target, an absolute one or one containing NUL, then walks the target's
    // components. Each ".." climbs one folder. It must come before any named component and must
    // not climb above the bundle root. For link "a/b/l" (depth 2), "../../x" is accepted, while
    // "../../../x" drops depth to -1 and "x/../y" has ".." after a name. Empty and "." components
    // are refused.
    if (target.empty() || target.front() == '/' || target.find('\0') != std::string_view::npos) return false;
    // The link's folder is as deep as the link's path has ancestors.
    std::ptrdiff_t depth = static_cast<std::ptrdiff_t>(ancestors(path).size());
    bool named = false;
    for (std::string_view part : components(target)) {
        if (part.empty() || part == ".") return false;
        if (part == "..") {
            if (named || --depth < 0) return false;
        } else {
            named = true;
        }
    }
    return true;
}

// Rejects the whole manifest at the first problem, with the number of the offending line.
std::optional<ResourceManifest> ResourceManifest::fromData(const Data& data, Ref<Error>* error) {
    auto refuse = [&](std::size_t line, std::string_view what) -> std::optional<ResourceManifest> {
        if (error) *error = lineError(line, what);
        return std::nullopt;
    };
    // The size is checked before the data is viewed as text.
    if (data.size() > kMaximumSize) return refuse(0, "the manifest is too large");
    std::string_view text = data.stringView();
    // Requires a final line break and then drops it, so splitting on '\n' yields exactly the
    // lines. An empty line anywhere then fails as a record with an empty first field.
    if (text.empty() || text.back() != '\n') return refuse(0, "the manifest does not end with a line break");
    text.remove_suffix(1);

    ResourceManifest manifest;
    std::unordered_set<std::string_view> links, files;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    // `<=` lets the last line, which no longer ends with '\n', be read. The loop ends when `start`
    // passes the end of the text.
    while (start <= text.size()) {
        // With no further '\n', find returns npos and min clamps the line end to the end of the
        // text.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (lineNumber == 1) {
            if (line != kHeader) return refuse(lineNumber, "not a resource manifest of a known version");
            continue;
        }
        const auto fields = split(line);
        // The second line must be "identifier" and one encoded, non-empty value.
        if (lineNumber == 2) {
            if (fields.size() != 2 || fields[0] != "identifier") return refuse(lineNumber, "expected the identifier");
            auto identifier = decode(fields[1]);
            if (!identifier || identifier->empty()) return refuse(lineNumber, "the identifier is malformed");
            manifest.identifier = std::move(*identifier);
            continue;
        }
        Entry entry;
        // A file record is: file, path, size, mode ("x" executable or "-"), digest; a link record
        // is: link, path, target.
        if (fields[0] == "file" && fields.size() == 5) {
            auto size = parseSize(fields[2]);
            if (!size) return refuse(lineNumber, "the size is malformed");
            if (fields[3] != "x" && fields[3] != "-") return refuse(lineNumber, "the mode is malformed");
            if (!isDigest(fields[4])) return refuse(lineNumber, "the digest is malformed");
            entry.size = *size;
            entry.executable = fields[3] == "x";
            entry.digest = std::string(fields[4]);
        } else if (fields[0] == "link" && fields.size() == 3) {
            entry.kind = Entry::Kind::Link;
            auto target = decode(fields[2]);
            if (!target) return refuse(lineNumber, "the link text is malformed");
            entry.target = std::move(*target);
        } else {
            return refuse(lineNumber, "expected a file or a link record");
        }
        auto path = decode(fields[1]);
        if (!path || !isSafeRelativePath(*path)) return refuse(lineNumber, "the path is not inside the bundle");
        entry.path = std::move(*path);
        // Strictly increasing byte-wise order, so a repeated path is refused too.
        if (!manifest.entries.empty() && !(manifest.entries.back().path < entry.path))
            return refuse(lineNumber, "the paths are not in increasing order");
        if (entry.kind == Entry::Kind::Link && !isLinkTargetInside(entry.path, entry.target))
            return refuse(lineNumber, "the link points out of the bundle");
        manifest.entries.push_back(std::move(entry));
    }
    // Catches a manifest that is only the header line.
    if (lineNumber < 2) return refuse(lineNumber, "the identifier is missing");
    // Only now are the paths' addresses stable: nothing may lie below a file or a link.
    for (const Entry& entry : manifest.entries) {
        (entry.kind == Entry::Kind::Link ? links : files).insert(entry.path);
    }
    for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
        for (std::string_view ancestor : ancestors(manifest.entries[i].path)) {
            if (links.count(ancestor)) return refuse(i + 3, "the path goes through a link");
            if (files.count(ancestor)) return refuse(i + 3, "the path goes through a file");
        }
    }
    return manifest;
}

// Writes identifier, paths and targets encoded, and sizes and digests as stored, in the entries'
// current order. fromData accepts the result only if that order is strictly increasing.
Data ResourceManifest::toData() const {
    std::string text(kHeader);
    text += "\nidentifier " + encode(identifier) + "\n";
    for (const Entry& entry : entries) {
        if (entry.kind == Entry::Kind::File) {
            text += "file " + encode(entry.path) + " " + std::to_string(entry.size) + (entry.executable ? " x " : " - ") +
                    entry.digest + "\n";
        } else {
            text += "link " + encode(entry.path) + " " + encode(entry.target) + "\n";
        }
    }
    return Data::fromString(text);
}

// Walks the bundle, sorts the entries by whole path, then hashes the files. Any step's failure
// returns nullopt with its error.
std::optional<ResourceManifest> ResourceManifest::ofBundle(const std::string& bundlePath, std::string identifier,
                                                           const std::set<std::string>& excluded, Ref<Error>* error,
                                                           unsigned threads) {
    FileDescriptor root(::open(bundlePath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.fd < 0) {
        if (error) *error = codeSignatureError(CodeSignatureStaticCodeNotFound, bundlePath + ": " + std::strerror(errno));
        return std::nullopt;
    }
    ResourceManifest manifest;
    manifest.identifier = std::move(identifier);
    BundleWalker walker(excluded, manifest.entries);
    // The walk starts at the root descriptor with an empty prefix and depth 0.
    if (!walker.walk(root.fd, "", 0, error)) return std::nullopt;
    // The walk visits each folder's names in order, but "a/b" must sort before "a-b" as
    // whole paths do.
    std::sort(manifest.entries.begin(), manifest.entries.end(),
              [](const Entry& a, const Entry& b) { return a.path < b.path; });
    // Hashing comes after sorting because it keeps pointers into the entries and fills in their
    // digests and sizes.
    if (!hashFiles(root.fd, manifest.entries, threads, error)) return std::nullopt;
    return manifest;
}

// Merges two lists that must each be sorted by path. For example, sealed [a, c] and found [b, c]
// give missing a and added b, and c is listed as altered only if its entries differ under ==.
ResourceManifest::Differences ResourceManifest::compare(const ResourceManifest& sealed, const ResourceManifest& found) {
    Differences differences;
    auto a = sealed.entries.begin(), b = found.entries.begin();
    while (a != sealed.entries.end() || b != found.entries.end()) {
        // Takes the sealed entry when the found list is done or the sealed path sorts first.
        if (b == found.entries.end() || (a != sealed.entries.end() && a->path < b->path)) {
            differences.missing.push_back((a++)->path);
        } else if (a == sealed.entries.end() || b->path < a->path) {
            differences.added.push_back((b++)->path);
        } else {
            if (!(*a == *b)) differences.altered.push_back(a->path);
            ++a, ++b;
        }
    }
    return differences;
}

}  // namespace pf
