#include "Toolkit/Helpers/Archives/KTUnarchiver.h"

#include <archive.h>
#include <archive_entry.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Foundation/UUID.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/Process.h"
#include "Platform/System/SearchPaths.h"
#include "Platform/System/SystemError.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

namespace {

using pf::Ref;
using pf::Error;

Ref<Error> unknownArchiveTypeError() {
    return Error::make(std::string(KTUnarchiverErrorDomain), KTUnarchiverErrorCodeUnknownArchiveType,
                       std::string("Unknown archive type."));
}

Ref<Error> unsafeEntryError(std::string_view entry, std::string_view reason) {
    return Error::make(std::string(KTUnarchiverErrorDomain), KTUnarchiverErrorCodeUnsafeEntry,
                       pf::format("The archive entry “%@” %@.", entry, reason));
}

Ref<Error> toolError(int status, std::string description) {
    if (description.empty()) return Error::make(std::string(KTOSStatusErrorDomain), status);
    return Error::make(std::string(KTOSStatusErrorDomain), status, std::move(description));
}

std::string upperCased(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Reports the overall fraction: each report of the kind's own progress adds `scale` times
// its increase since the previous report.
class ProgressAccount {
public:
    explicit ProgressAccount(KTUnarchiver::ProgressHandler handler) : handler_(std::move(handler)) {}

    void add(double amount) {
        overall_ += amount;
        report();
    }
    void kindProgress(double fraction, double scale = 0.8) {
        fraction = std::clamp(fraction, 0.0, 1.0);
        if (fraction <= kind_) return;
        overall_ += scale * (fraction - kind_);
        kind_ = fraction;
        report();
    }
    // Disk images report their steps as shares of the kind's own progress.
    void addToKind(double amount) { kindProgress(kind_ + amount); }

private:
    void report() const {
        if (handler_) handler_(std::min(overall_, 1.0));
    }
    KTUnarchiver::ProgressHandler handler_;
    double overall_ = 0;
    double kind_ = 0;
};

// --- Paths inside the unpack folder ---------------------------------------------------

// Splits a relative path into its components, dropping empty and "." ones. False for an
// absolute path or a ".." component.
bool relativeComponents(std::string_view path, std::vector<std::string>& components) {
    if (!path.empty() && path.front() == '/') return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") return false;
        if (!part.empty() && part != ".") components.emplace_back(part);
        start = end + 1;
    }
    return true;
}

std::string joined(const std::vector<std::string>& components) {
    std::string path;
    for (const auto& component : components) {
        if (!path.empty()) path += '/';
        path += component;
    }
    return path;
}

// Whether a link at `linkComponents` (relative to the unpack folder) with `target` stays
// inside what is moved into place with it, its target read as written. Each top-level item
// is moved on its own, so a link inside an item must not leave that item ("Quorix.app/x" ->
// "../Other.app" would point at whatever the destination holds under that name); a
// top-level link may point at a sibling, which is moved beside it.
bool linkTargetStaysInside(const std::vector<std::string>& linkComponents, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    const std::size_t floor = linkComponents.size() > 1 ? 1 : 0;
    std::vector<std::string> resolved(linkComponents.begin(), linkComponents.end() - 1);
    std::size_t start = 0;
    while (start <= target.size()) {
        std::size_t end = target.find('/', start);
        if (end == std::string_view::npos) end = target.size();
        const std::string_view part = target.substr(start, end - start);
        if (part == "..") {
            if (resolved.size() <= floor) return false;
            resolved.pop_back();
        } else if (!part.empty() && part != ".") {
            resolved.emplace_back(part);
        }
        start = end + 1;
    }
    return true;
}

// AppleDouble companions ("__MACOSX/…" and "._name") carry another system's file metadata
// (Finder info, resource forks, its own extended attributes); they are not files of the
// archive's content and are left out.
bool isAppleDoubleEntry(const std::vector<std::string>& components) {
    return !components.empty() && (components.front() == "__MACOSX" || components.back().starts_with("._"));
}

// Where a path leads when every symbolic link on the way is followed, also when its end
// does not exist (a missing component can't be a link, so the rest is resolved by its
// text). Empty when the links loop.
std::string resolvedPath(const std::string& path) {
    std::vector<std::string> pending;  // components still to walk, last first
    auto push = [&pending](std::string_view text) {
        std::vector<std::string> parts;
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('/', start);
            if (end == std::string_view::npos) end = text.size();
            if (end > start) parts.emplace_back(text.substr(start, end - start));
            start = end + 1;
        }
        pending.insert(pending.end(), parts.rbegin(), parts.rend());
    };
    push(path);
    std::vector<std::string> resolved;
    int hops = 0;
    bool missing = false;
    while (!pending.empty()) {
        const std::string part = std::move(pending.back());
        pending.pop_back();
        if (part == ".") continue;
        if (part == "..") {
            if (!resolved.empty()) resolved.pop_back();
            continue;
        }
        resolved.push_back(part);
        if (missing) continue;
        const std::string current = "/" + joined(resolved);
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            missing = true;
        } else if (S_ISLNK(info.st_mode)) {
            if (++hops > 40) return {};
            char target[PATH_MAX];
            const ssize_t length = ::readlink(current.c_str(), target, sizeof target - 1);
            if (length < 0) return {};
            resolved.pop_back();
            if (length > 0 && target[0] == '/') resolved.clear();
            push(std::string_view(target, static_cast<std::size_t>(length)));
        }
    }
    return "/" + joined(resolved);
}

bool isInside(const std::string& path, const std::string& root) {
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

// Walks an unpacked tree and checks that every symbolic link, followed through any chain of
// links, ends inside the top-level item it belongs to (or, for a top-level link, inside the
// tree). Links are checked by the entries' texts while unpacking; this catches chains whose
// parts are harmless alone ("a" -> "b/..", "b" -> "..").
Ref<Error> checkLinksStayInside(const std::string& root) {
    const std::string realRoot = resolvedPath(root);
    std::vector<std::pair<std::string, std::string>> folders{{root, realRoot}};  // folder, where its links must stay
    while (!folders.empty()) {
        const auto [folder, bound] = std::move(folders.back());
        folders.pop_back();
        auto names = pf::FileManager::contentsOfDirectory(folder);
        if (!names) continue;
        for (const std::string& name : *names) {
            const std::string path = folder + "/" + name;
            struct stat info {};
            if (::lstat(path.c_str(), &info) != 0) continue;
            if (S_ISDIR(info.st_mode)) {
                folders.emplace_back(path, folder == root ? realRoot + "/" + name : bound);
            } else if (S_ISLNK(info.st_mode)) {
                const std::string resolved = resolvedPath(path);
                if (resolved.empty() || !isInside(resolved, bound)) {
                    return unsafeEntryError(path.substr(root.size() + 1), "points outside the folder it is unpacked into");
                }
            }
        }
    }
    return nullptr;
}

// --- ZIP ------------------------------------------------------------------------------

// The seekable reader libarchive pulls the archive through, chunk by chunk.
struct ZipSource {
    int fd = -1;
    std::uint64_t size = 0;
    std::uint64_t fed = 0;
    std::vector<std::uint8_t> chunk = std::vector<std::uint8_t>(KTUnarchiver::kChunkSize);
    ProgressAccount* progress = nullptr;

    static la_ssize_t read(struct archive* archive, void* client, const void** buffer) {
        auto* self = static_cast<ZipSource*>(client);
        ssize_t count;
        do {
            count = ::read(self->fd, self->chunk.data(), self->chunk.size());
        } while (count < 0 && errno == EINTR);
        if (count < 0) {
            archive_set_error(archive, errno, "Can't read the archive: %s", std::strerror(errno));
            return -1;
        }
        *buffer = self->chunk.data();
        self->fed += static_cast<std::uint64_t>(count);
        // Reading the central directory first means more than the file's size is fed in
        // all; the kind's progress stops short of 1 until every entry is written.
        if (self->size > 0 && count > 0) {
            self->progress->kindProgress(std::min(0.99, static_cast<double>(self->fed) / static_cast<double>(self->size)));
        }
        return count;
    }
    static la_int64_t seek(struct archive*, void* client, la_int64_t offset, int whence) {
        auto* self = static_cast<ZipSource*>(client);
        const off_t position = ::lseek(self->fd, offset, whence);
        return position < 0 ? ARCHIVE_FATAL : position;
    }
    static la_int64_t skip(struct archive*, void* client, la_int64_t request) {
        auto* self = static_cast<ZipSource*>(client);
        const off_t position = ::lseek(self->fd, request, SEEK_CUR);
        return position < 0 ? 0 : request;
    }
};

struct ReadArchive {
    struct archive* a = archive_read_new();
    ~ReadArchive() { archive_read_free(a); }
};
struct DiskWriter {
    struct archive* a = archive_write_disk_new();
    ~DiskWriter() { archive_write_free(a); }
};

Ref<Error> libarchiveError(struct archive* archive, std::string_view action) {
    const char* message = archive_error_string(archive);
    const int number = archive_errno(archive);
    const std::string description = pf::format("%@: %@", action, message ? message : "unknown libarchive failure");
    if (number <= 0) return toolError(number != 0 ? number : -1, description);
    // The system's reason stays readable to callers that tell a full disk from a bad archive.
    return Error::make(std::string(KTOSStatusErrorDomain), number,
                       pf::Dictionary{{pf::ErrorKey::LocalizedDescription, description},
                                      {pf::ErrorKey::UnderlyingError, pf::posixError(number, action)}});
}

// Writes unpacked entries to disk on a thread of its own while the calling thread inflates
// the next ones, so inflating and writing overlap on two cores. What waits in between is
// bounded (kMaxQueuedBytes of file data), so memory stays flat however large the archive.
// Thread rule: header/data/endEntry/finish from one thread, the one that made the writer.
class PipelinedDiskWriter {
public:
    explicit PipelinedDiskWriter(struct archive* writer) : writer_(writer), thread_([this] { run(); }) {}
    PipelinedDiskWriter(const PipelinedDiskWriter&) = delete;
    PipelinedDiskWriter& operator=(const PipelinedDiskWriter&) = delete;
    ~PipelinedDiskWriter() { finish(); }

    // Each returns false once writing has failed; finish() then gives the failure.
    bool header(const struct archive_entry* entry, std::string name) {
        Step step{Step::Header};
        step.entry.reset(archive_entry_clone(const_cast<struct archive_entry*>(entry)));
        step.name = std::move(name);
        return push(std::move(step));
    }
    bool data(const void* block, std::size_t size, la_int64_t offset) {
        Step step{Step::Data};
        step.bytes = spareBuffer();
        step.bytes.assign(static_cast<const std::uint8_t*>(block), static_cast<const std::uint8_t*>(block) + size);
        step.offset = offset;
        return push(std::move(step));
    }
    bool endEntry() { return push(Step{Step::End}); }

    // Waits until everything queued is on disk and the writer is closed; the first failure.
    Ref<Error> finish() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
        if (!error_ && !writerClosed_) {
            writerClosed_ = true;
            if (archive_write_close(writer_) < ARCHIVE_WARN) error_ = libarchiveError(writer_, "Can't finish unpacking");
        }
        return error_;
    }

private:
    static constexpr std::size_t kMaxQueuedBytes = 16u << 20;

    struct EntryFree {
        void operator()(struct archive_entry* entry) const { archive_entry_free(entry); }
    };
    struct Step {
        enum Kind { Header, Data, End } kind;
        std::unique_ptr<struct archive_entry, EntryFree> entry{};
        std::string name{};
        std::vector<std::uint8_t> bytes{};
        la_int64_t offset = 0;
    };

    std::vector<std::uint8_t> spareBuffer() {
        std::lock_guard lock(mutex_);
        if (spares_.empty()) return {};
        std::vector<std::uint8_t> buffer = std::move(spares_.back());
        spares_.pop_back();
        return buffer;
    }

    bool push(Step step) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return failed_ || queuedBytes_ < kMaxQueuedBytes; });
        if (failed_) return false;
        queuedBytes_ += step.bytes.size();
        steps_.push_back(std::move(step));
        lock.unlock();
        changed_.notify_all();
        return true;
    }

    void run() {
        for (;;) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return closed_ || !steps_.empty(); });
            if (steps_.empty()) return;  // closed and drained
            Step step = std::move(steps_.front());
            steps_.pop_front();
            queuedBytes_ -= step.bytes.size();
            lock.unlock();
            changed_.notify_all();

            Ref<Error> error = write(step);
            lock.lock();
            if (error) {
                error_ = std::move(error);
                failed_ = true;
                steps_.clear();
                queuedBytes_ = 0;
                lock.unlock();
                changed_.notify_all();
                return;
            }
            if (!step.bytes.empty() && spares_.size() < 8) spares_.push_back(std::move(step.bytes));
        }
    }

    Ref<Error> write(const Step& step) {
        switch (step.kind) {
            case Step::Header:
                if (archive_write_header(writer_, step.entry.get()) < ARCHIVE_WARN) {
                    // The secure flags refuse writing through a link the archive made before.
                    const char* reason = archive_error_string(writer_);
                    return unsafeEntryError(step.name, pf::format("can't be unpacked safely (%@)", reason ? reason : "refused"));
                }
                return nullptr;
            case Step::Data:
                if (archive_write_data_block(writer_, step.bytes.data(), step.bytes.size(), step.offset) < ARCHIVE_WARN) {
                    return libarchiveError(writer_, "Can't write an unpacked file");
                }
                return nullptr;
            case Step::End:
                if (archive_write_finish_entry(writer_) < ARCHIVE_WARN) return libarchiveError(writer_, "Can't finish an unpacked file");
                return nullptr;
        }
        return nullptr;
    }

    struct archive* writer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Step> steps_;
    std::vector<std::vector<std::uint8_t>> spares_;
    std::size_t queuedBytes_ = 0;
    bool closed_ = false;
    bool failed_ = false;
    Ref<Error> error_;          // written by the thread before failed_, read after the join
    bool writerClosed_ = false;
    std::thread thread_;        // last: starts once everything above exists
};

// Feeds one entry's data to the writer; the reader's failure, or false when the writer failed.
Ref<Error> copyData(struct archive* reader, PipelinedDiskWriter& writer, bool& writerFailed) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) return nullptr;
        if (status < ARCHIVE_WARN) return libarchiveError(reader, "Can't read the archive");
        if (!writer.data(block, size, offset)) {
            writerFailed = true;
            return nullptr;
        }
    }
}

Ref<Error> unpackZip(const std::string& archivePath, const std::string& folder, ProgressAccount& progress) {
    ZipSource source;
    source.progress = &progress;
    source.fd = ::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (source.fd < 0) return pf::posixError(errno, "Can't open", archivePath);
    struct stat info {};
    ::fstat(source.fd, &info);
    source.size = static_cast<std::uint64_t>(info.st_size);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{source.fd};

    ReadArchive reader;
    archive_read_support_format_zip(reader.a);
    archive_read_set_read_callback(reader.a, &ZipSource::read);
    archive_read_set_seek_callback(reader.a, &ZipSource::seek);
    archive_read_set_skip_callback(reader.a, &ZipSource::skip);
    archive_read_set_callback_data(reader.a, &source);
    if (archive_read_open1(reader.a) != ARCHIVE_OK) return libarchiveError(reader.a, "Can't open the archive");

    DiskWriter writer;
    archive_write_disk_set_options(writer.a, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                 ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    archive_write_disk_set_standard_lookup(writer.a);
    PipelinedDiskWriter pipeline(writer.a);  // after the writer: finished before it is freed

    struct archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.a, &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) return libarchiveError(reader.a, "Can't read the archive");

        const char* entryName = archive_entry_pathname(entry);
        if (!entryName) return unsafeEntryError("(unnamed)", "has no readable name");
        const std::string name = entryName;  // the entry's own name: checked, then made absolute
        std::vector<std::string> components;
        if (!relativeComponents(name, components)) {
            return unsafeEntryError(name, "would be placed outside the folder it is unpacked into");
        }
        if (components.empty()) continue;  // "./" names the unpack folder itself
        if (isAppleDoubleEntry(components)) continue;
        if (const char* target = archive_entry_symlink(entry)) {
            if (!linkTargetStaysInside(components, target)) {
                return unsafeEntryError(name, "points outside the folder it is unpacked into");
            }
        }
        if (const char* target = archive_entry_hardlink(entry)) {
            std::vector<std::string> targetComponents;
            if (!relativeComponents(target, targetComponents) || targetComponents.empty()) {
                return unsafeEntryError(name, "links to a file outside the folder it is unpacked into");
            }
            archive_entry_set_hardlink(entry, (folder + "/" + joined(targetComponents)).c_str());
        }
        archive_entry_set_pathname(entry, (folder + "/" + joined(components)).c_str());

        if (!pipeline.header(entry, name)) break;
        if (archive_entry_size(entry) > 0 || !archive_entry_size_is_set(entry)) {
            bool writerFailed = false;
            if (Ref<Error> error = copyData(reader.a, pipeline, writerFailed)) return error;
            if (writerFailed) break;
        }
        if (!pipeline.endEntry()) break;
    }
    if (Ref<Error> error = pipeline.finish()) return error;
    progress.kindProgress(1.0);
    return nullptr;
}

// --- Disk images ----------------------------------------------------------------------

std::string freshFolderName(const std::string& parent) {
    for (;;) {
        std::string path = parent + "/" + pf::UUID::random().string();
        if (!pf::FileManager::itemExists(path)) return path;
    }
}

Ref<Error> unpackDiskImage(const std::string& imagePath, const std::string& folder, ProgressAccount& progress) {
    const std::string tool = KTUnarchiver::sevenZipPath();
    if (tool.empty()) return toolError(127, "The 7-Zip program (7zz or 7z) is not installed.");

    // The image is "attached" by extracting its file system into a fresh mount point below
    // the machine's volumes folder, or below the temporary folder when that can't be made.
    std::string mountPoint = freshFolderName(pf::searchPath(pf::SearchPathDirectory::Volumes, pf::LocalDomainMask));
    if (!pf::FileManager::createDirectory(mountPoint, true, nullptr, 0700)) {
        mountPoint = freshFolderName(pf::temporaryDirectory());
        Ref<Error> error;
        if (!pf::FileManager::createDirectory(mountPoint, true, &error, 0700)) return error;
    }
    struct Detach {
        std::string path;
        ~Detach() { pf::FileManager::removeItem(path); }
    } detach{mountPoint};

    pf::ProcessLaunch launch;
    launch.executable = tool;
    launch.arguments = {"x", "-y", "-bso0", "-bsp0", imagePath, "-o" + mountPoint};
    launch.standardInput = pf::ProcessLaunch::Stream::Null;
    launch.standardOutput = pf::ProcessLaunch::Stream::Null;
    launch.standardError = pf::ProcessLaunch::Stream::Pipe;
    Ref<Error> error;
    const auto output = pf::Process::run(launch, {}, &error);
    if (!output) return error;
    progress.addToKind(0.2);
    if (!output->termination.succeeded()) {
        return toolError(output->termination.status, std::string(output->standardError.stringView()));
    }
    if (Ref<Error> unsafe = checkLinksStayInside(mountPoint)) return unsafe;

    auto names = pf::FileManager::contentsOfDirectory(mountPoint, &error);
    if (!names) return error;
    std::erase_if(*names, [](const std::string& name) { return KTUnarchiver::isIgnoredItemName(name); });
    for (const std::string& name : *names) {
        // The mount point goes away afterwards, so the items are moved rather than copied.
        if (!pf::FileManager::moveItem(mountPoint + "/" + name, folder + "/" + name, &error)) return error;
        progress.addToKind(0.6 / static_cast<double>(names->size()));
    }
    progress.kindProgress(1.0);
    return nullptr;
}

// --- Moving into place ----------------------------------------------------------------

// Moves each top-level item into the destination, replacing items of the same name. The
// replaced item waits beside the destination under a hidden name until the new one is in
// place, and comes back when the move fails. Records where each moved item went.
Ref<Error> moveContents(const std::string& folder, const std::string& destination, std::vector<std::string>& moved) {
    Ref<Error> error;
    auto names = pf::FileManager::contentsOfDirectory(folder, &error);
    if (!names) return error;
    for (const std::string& name : *names) {
        if (KTUnarchiver::isIgnoredItemName(name)) continue;
        const std::string target = destination + "/" + name;
        std::string aside;
        if (pf::FileManager::itemExists(target)) {
            aside = destination + "/.replaced-" + pf::UUID::random().string() + "-" + name;
            if (::rename(target.c_str(), aside.c_str()) != 0) {
                aside.clear();
                pf::FileManager::removeItem(target);  // errors show up in the move below
            }
        }
        if (!pf::FileManager::moveItem(folder + "/" + name, target, &error)) {
            if (!aside.empty()) ::rename(aside.c_str(), target.c_str());
            return error;
        }
        if (!aside.empty()) pf::FileManager::removeItem(aside);
        moved.push_back(target);
    }
    return nullptr;
}

void unpack(const pf::URL& archiveURL, const std::optional<pf::URL>& destinationURL,
            const KTUnarchiver::ProgressHandler& progressHandler, const KTUnarchiver::CompletionHandler& completionHandler) {
    ProgressAccount progress(progressHandler);
    auto finish = [&](const std::optional<pf::URL>& result, const Ref<Error>& error) {
        if (completionHandler) completionHandler(result, error);
    };

    Ref<Error> error;
    std::string destination;
    if (destinationURL) {
        destination = destinationURL->path();
        bool isDirectory = false;
        if (!(pf::FileManager::fileExists(destination, &isDirectory) && isDirectory) &&
            !pf::FileManager::createDirectory(destination, true, &error)) {
            return finish(std::nullopt, error);
        }
    }
    progress.add(0.1);

    const std::string archivePath = archiveURL.path();
    const KTUnarchiver::ArchiveKind kind = KTUnarchiver::archiveKindOfFileAtPath(archivePath);
    if (kind == KTUnarchiver::ArchiveKindUnknown) return finish(std::nullopt, unknownArchiveTypeError());

    const std::string folder = pf::temporaryDirectory() + "/" + pf::UUID::random().string();
    if (!pf::FileManager::createDirectory(folder, true, &error, 0700)) return finish(std::nullopt, error);
    error = kind == KTUnarchiver::ArchiveKindZIP ? unpackZip(archivePath, folder, progress)
                                                 : unpackDiskImage(archivePath, folder, progress);
    if (!error && kind == KTUnarchiver::ArchiveKindZIP) error = checkLinksStayInside(folder);
    if (error) {
        KT_LOG_ERROR("Unpacking %@ failed: %@", archivePath, error);
        pf::FileManager::removeItem(folder);
        return finish(std::nullopt, error);
    }

    std::optional<pf::URL> result;
    if (destinationURL) {
        std::vector<std::string> moved;
        error = moveContents(folder, destination, moved);
        pf::FileManager::removeItem(folder);
        if (!error && !moved.empty()) result = pf::URL::fileURLWithPath(destination, true);
    } else {
        result = pf::URL::fileURLWithPath(folder, true);
    }
    if (result) progress.add(0.1);
    finish(result, error);
}

}  // namespace

const pf::DispatchQueueRef& KTUnarchiver::queue() {
    static const pf::DispatchQueueRef queue = KTBuildInternalDispatchQueue("unarchiver");
    return queue;
}

std::string KTUnarchiver::sevenZipPath() {
    for (const char* candidate : {"/usr/bin/7zz", "/usr/bin/7z"}) {
        if (::access(candidate, X_OK) == 0) return candidate;
    }
    return {};
}

pf::Ref<pf::Error> KTUnarchiver::moveUnpackedItems(const std::string& folder, const std::string& destination,
                                                   std::vector<std::string>& movedPaths) {
    return moveContents(folder, destination, movedPaths);
}

bool KTUnarchiver::isIgnoredItemName(std::string_view name) {
    const std::string upper = upperCased(name);
    return upper == ".DS_STORE" || upper == ".TRASHES";
}

KTUnarchiver::ArchiveKind KTUnarchiver::archiveKindOfFileAtPath(std::string_view path) {
    const std::string extension = upperCased(pf::URL::fileURLWithPath(path).pathExtension());
    if (extension == "ZIP") return ArchiveKindZIP;
    if (extension == "DMG") return ArchiveKindDiskImage;

    const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ArchiveKindUnknown;
    ArchiveKind kind = ArchiveKindUnknown;
    unsigned char bytes[4] = {};
    struct stat info {};
    if (::pread(fd, bytes, 4, 0) == 4 && std::memcmp(bytes, "PK\x03\x04", 4) == 0) {
        kind = ArchiveKindZIP;
    } else if (::fstat(fd, &info) == 0 && info.st_size >= 512 && ::pread(fd, bytes, 4, info.st_size - 512) == 4 &&
               std::memcmp(bytes, "koly", 4) == 0) {
        kind = ArchiveKindDiskImage;
    }
    ::close(fd);
    return kind;
}

void KTUnarchiver::unpackArchiveAtURL(const pf::URL& archiveURL, const std::optional<pf::URL>& destinationFolderURL,
                                      bool async, ProgressHandler progressHandler, CompletionHandler completionHandler) {
    auto job = [archiveURL, destinationFolderURL, progressHandler = std::move(progressHandler),
                completionHandler = std::move(completionHandler)] {
        unpack(archiveURL, destinationFolderURL, progressHandler, completionHandler);
    };
    if (async) queue()->async(std::move(job));
    else if (queue()->isCurrent()) job();  // a handler unpacking a nested archive
    else queue()->sync(job);
}
