#include "Platform/Net/URLTransfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Net/CurlErrorMapping.h"
#include "Platform/Net/DataTask.h"
#include "Platform/Net/DownloadTask.h"
#include "Platform/Net/ResumeData.h"
#include "Platform/Net/TrustedCertificates.h"
#include "Platform/Net/URLError.h"
#include "Platform/Net/URLSession.h"
#include "Platform/Net/URLSessionEngine.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/SystemError.h"

namespace pf {

namespace {

// Received bytes are gathered into writes of this size. Small enough that a write copies
// from cache-warm memory into the page cache: with 256 KiB the buffer had left the cache by
// the time it was written, and the kernel's copy cost two to three times curl's system time
// in half the runs.
constexpr std::size_t kFileBufferSize = 32 * 1024;
constexpr long kReceiveBufferSize = 128 * 1024;
constexpr auto kProgressInterval = std::chrono::milliseconds(16);
constexpr std::string_view kPartialPrefix = "qx-download-";
constexpr int kMaxRestarts = 2;
// The header fields of one response, status line included. Servers send a few KiB.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::string_view kTransferErrorDomain = "pf.URLTransfer";

// The system's trusted roots as a hashed folder ("<subject hash>.0" links, as
// ca-certificates lays them out), or empty when there is none. Through the folder OpenSSL
// reads only the root a chain needs; the bundle file costs parsing every root (some 150,
// about 10 ms with OpenSSL 3) for each connection. A bundle of the user's own choosing
// ($SSL_CERT_FILE naming another file than the system's) keeps libcurl's defaults.
const std::string& systemCertificateFolder() {
    static const std::string folder = [] {
        constexpr std::string_view kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";
        if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file && std::string_view(file) != kSystemBundle) {
            return std::string();
        }
        const char* override = std::getenv("SSL_CERT_DIR");
        const std::string candidate = override && *override ? override : "/etc/ssl/certs";
        auto names = FileManager::contentsOfDirectory(candidate);
        if (!names) return std::string();
        const bool hashed = std::any_of(names->begin(), names->end(), [](const std::string& name) {
            return name.size() == 10 && name.ends_with(".0") &&
                   std::all_of(name.begin(), name.end() - 2, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
        });
        return hashed ? candidate : std::string();
    }();
    return folder;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
    text = trim(text);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// "bytes 100-199/1000" -> first byte and the whole length (-1 for "*").
bool parseContentRange(std::string_view text, std::int64_t& first, std::int64_t& total) {
    text = trim(text);
    if (!text.starts_with("bytes ")) return false;
    text.remove_prefix(6);
    const std::size_t dash = text.find('-');
    const std::size_t slash = text.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return false;
    const auto start = parseInteger(text.substr(0, dash));
    if (!start) return false;
    first = *start;
    const std::string_view length = trim(text.substr(slash + 1));
    if (length == "*") {
        total = -1;
        return true;
    }
    const auto whole = parseInteger(length);
    if (!whole) return false;
    total = *whole;
    return true;
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string freshDownloadPath(const std::string& directory) {
    return directory + "/" + std::string(kPartialPrefix) + UUID::random().string() + ".tmp";
}

std::string realDirectory(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// Downloads are private: the folder must be a real folder (not a link to one) of this
// user that nobody else may enter, so no one else can read, swap or plant partial files.
bool checkPrivateFolder(const std::string& directory, Ref<Error>* error) {
    struct stat folder;
    if (::lstat(directory.c_str(), &folder) != 0) {
        if (error) *error = posixError(errno, "Could not use the download folder", directory);
        return false;
    }
    if (!S_ISDIR(folder.st_mode) || folder.st_uid != ::geteuid() || (folder.st_mode & 077) != 0) {
        if (error) *error = posixError(EPERM, "The download folder is not private", directory);
        return false;
    }
    return true;
}

Ref<Error> failure(URLErrorCode code, const URL& url, std::string reason) {
    return urlError(code, url, Error::make(std::string(kTransferErrorDomain), static_cast<std::int64_t>(code),
                                           std::move(reason)));
}

// What an exception that escaped a step of the transfer becomes.
Ref<Error> exceptionFailure(const URL& url, std::exception_ptr exception) {
    std::string reason = "The transfer stopped on an internal failure";
    try {
        std::rethrow_exception(exception);
    } catch (const std::bad_alloc&) {
        reason = "The transfer ran out of memory";
    } catch (const std::exception& caught) {
        reason += std::string(": ") + caught.what();
    } catch (...) {
    }
    return failure(URLErrorCode::Unknown, url, std::move(reason));
}

// Runs one call into the delegate or a completion handler; what it throws is logged and
// stops there. False when it threw.
template <typename Call>
bool callOut(const char* what, Call&& call) noexcept {
    try {
        call();
        return true;
    } catch (const std::exception& exception) {
        PF_LOG_ERROR("The URL session's %s threw: %s", what, exception.what());
    } catch (...) {
        PF_LOG_ERROR("The URL session's %s threw", what);
    }
    return false;
}

}  // namespace

// Progress reports travel to the delegate queue coalesced: at most one report is queued
// at a time, and it reads the totals when it runs.
struct URLTransfer::Progress {
    std::atomic<bool> pending{false};
    std::atomic<std::int64_t> total{0};
    std::atomic<std::int64_t> expected{-1};
    std::int64_t delivered = 0;  // delegate queue only
};

URLTransfer::URLTransfer(URLSessionEngine& engine, Ref<URLSessionTask> task)
    : engine_(engine), task_(std::move(task)), request_(task_->originalRequest()),
      progress_(std::make_shared<Progress>()) {
    const double seconds =
        request_.timeoutInterval().value_or(task_->session()->configuration().timeoutIntervalForRequest);
    idleTimeout_ = std::chrono::duration_cast<DispatchDuration>(std::chrono::duration<double>(std::max(seconds, 0.001)));
}

URLTransfer::~URLTransfer() {
    detach();
    // Abandoned at shutdown: nothing was handed out for the file, so it goes.
    if (!finished_) discardFile();
    if (fd_ >= 0) ::close(fd_);
}

bool URLTransfer::isDownload() const {
    return task_->kind() == URLSessionTask::Kind::Download;
}

void URLTransfer::start() {
    if (isDownload()) {
        auto* download = static_cast<DownloadTask*>(task_.get());
        if (download->resumeError_) {
            complete(download->resumeError_);
            return;
        }
        Ref<Error> error;
        if (!(download->resumeFrom_ && adoptPartialFile(*download->resumeFrom_)) && !createFile(&error)) {
            complete(urlError(URLErrorCode::CannotCreateFile, request_.url(), error));
            return;
        }
    }
    if (!attach()) complete(urlError(URLErrorCode::Unknown, request_.url()));
}

bool URLTransfer::createFile(Ref<Error>* error) {
    const std::string& directory = task_->session()->downloadDirectory();
    if (!FileManager::createDirectory(directory, true, error, 0700) || !checkPrivateFolder(directory, error)) {
        return false;
    }
    path_ = freshDownloadPath(directory);
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        if (error) *error = posixError(errno, "Could not create the download file", path_);
        path_.clear();
        return false;
    }
    return true;
}

// Takes over the partial file named by resume data, if it really is one of ours: a
// regular file of this user, directly in the session's download folder, with at least
// the bytes the resume data counts. Anything else leaves the file alone and the download
// starts from zero.
bool URLTransfer::adoptPartialFile(const ResumeData& resume) {
    const std::string& directory = task_->session()->downloadDirectory();
    const std::string folder = FileManager::deletingLastPathComponent(resume.partialFile);
    const std::string name = FileManager::lastPathComponent(resume.partialFile);
    const std::string realFolder = realDirectory(folder);
    if (!name.starts_with(kPartialPrefix) || name.find('/') != std::string::npos || realFolder.empty() ||
        realFolder != realDirectory(directory) || !checkPrivateFolder(directory, nullptr) ||
        folder != directory) {
        PF_LOG_WARN("Resume data names a file outside the download folder; starting over: %s", resume.partialFile.c_str());
        return false;
    }
    const int fd = ::open(resume.partialFile.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        PF_LOG_INFO("The partial download %s is gone (%s); starting over", resume.partialFile.c_str(), std::strerror(errno));
        return false;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
        status.st_nlink != 1 || status.st_size < resume.bytesReceived ||
        !ResumeData::isResumableURL(request_.url())) {
        PF_LOG_WARN("The partial download %s does not match its resume data; starting over", resume.partialFile.c_str());
        // A file of ours in our folder that can never be resumed is only taking space.
        if (S_ISREG(status.st_mode) && status.st_uid == ::geteuid()) ::unlink(resume.partialFile.c_str());
        ::close(fd);
        return false;
    }
    // Moving it to a name of our own makes it ours: a second task resuming from the same
    // data finds nothing and starts over instead of writing into the same file.
    const std::string path = freshDownloadPath(realFolder);
    if (::rename(resume.partialFile.c_str(), path.c_str()) != 0 || ::ftruncate(fd, resume.bytesReceived) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = path;
    bytesOnDisk_ = resume.bytesReceived;
    entityTag_ = resume.entityTag;
    lastModified_ = resume.lastModified;
    expected_ = resume.expectedLength;
    resumable_ = resume.hasValidator() && bytesOnDisk_ > 0;
    progress_->total = bytesOnDisk_;
    progress_->expected = expected_;
    progress_->delivered = bytesOnDisk_;
    task_->setCounts(bytesOnDisk_, expected_);
    return true;
}

bool URLTransfer::attach() {
    if (isDownload()) {
        if (bytesOnDisk_ > 0 && !resumable_) truncateFile();
        offset_ = bytesOnDisk_;
        attemptOffset_ = offset_;
    }
    resetResponse();
    easy_ = curl_easy_init();
    if (!easy_) return false;
    CURL* e = easy_;
    curl_easy_setopt(e, CURLOPT_PRIVATE, reinterpret_cast<char*>(this));
    curl_easy_setopt(e, CURLOPT_URL, request_.url().absoluteString().c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // What started over https stays on https, whatever a redirect says.
    const bool secure = request_.url().scheme() == "https";
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 16L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &URLTransfer::receiveHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &URLTransfer::receiveBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const std::string& folder = systemCertificateFolder(); !folder.empty()) {
        curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(e, CURLOPT_CAPATH, folder.c_str());
    }
    if (engine_.trustedCertificates()) {
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &URLTransfer::prepareTLSContext);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, this);
    }
    curl_easy_setopt(e, CURLOPT_NOPROXY, engine_.noProxy().c_str());
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferSize);

    const std::string& method = request_.httpMethod();
    const Data& body = request_.httpBody();
    if (method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (method != "GET" || !body.empty()) {
        if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (method == "POST" || !body.empty()) {
            // The request (and so the body's bytes) lives as long as the transfer.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.empty() ? "" : reinterpret_cast<const char*>(body.bytes()));
        }
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &URLTransfer::reportTransferInfo);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
    }

    // Header fields: the request's own, the configuration's where the request has none,
    // and for a resumed download the range of the bytes still missing.
    curl_slist_free_all(headerList_);
    headerList_ = nullptr;
    auto add = [this](const std::string& line) { headerList_ = curl_slist_append(headerList_, line.c_str()); };
    for (const auto& [name, value] : request_.allHTTPHeaderFields()) {
        if (URLRequest::equalFieldNames(name, "Range") || URLRequest::equalFieldNames(name, "If-Range")) continue;
        add(name + ": " + value);
    }
    for (const auto& [name, value] : task_->session()->configuration().httpAdditionalHeaders) {
        if (!request_.valueForHTTPHeaderField(name)) add(name + ": " + value);
    }
    if (!request_.valueForHTTPHeaderField("User-Agent")) add("User-Agent: Quorix-URLSession/1.0");
    add("Expect:");  // no 100-continue round trip before bodies
    if (isDownload() && offset_ > 0) {
        // The validators were checked when they arrived; a field is never built from
        // anything else.
        const std::string& validator = !entityTag_.empty() ? entityTag_ : lastModified_;
        if (!ResumeData::isUsableEntityTag(validator) && !ResumeData::isUsableDate(validator)) {
            detach();
            return false;
        }
        add("Range: bytes=" + std::to_string(offset_) + "-");
        add("If-Range: " + validator);
    }
    bodyLimit_ = isDownload() ? static_cast<DownloadTask*>(task_.get())->maximumFileSize()
                              : static_cast<DataTask*>(task_.get())->maximumBodySize();
    if (!isDownload() && !request_.valueForHTTPHeaderField("Accept-Encoding")) {
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");  // whatever libcurl can decode
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headerList_);

    if (curl_multi_add_handle(engine_.multi(), e) != CURLM_OK) {
        detach();
        return false;
    }
    suspended_ = false;
    paused_ = false;
    lastActivity_ = dispatchTimeNow();
    return true;
}

void URLTransfer::detach() {
    if (easy_) {
        curl_multi_remove_handle(engine_.multi(), easy_);
        curl_easy_cleanup(easy_);
        easy_ = nullptr;
    }
    curl_slist_free_all(headerList_);
    headerList_ = nullptr;
}

void URLTransfer::resetResponse() {
    status_ = 0;
    headers_.clear();
    headerBytes_ = 0;
    abortError_ = nullptr;
    responseReady_ = false;
    restartRequested_ = false;
    errorBuffer_[0] = '\0';
}

// The libcurl callbacks run inside libcurl's C code: nothing may be thrown through them.
// A failure inside stops the transfer with an error instead.
std::size_t URLTransfer::receiveHeader(char* data, std::size_t size, std::size_t count, void* transfer) {
    auto* self = static_cast<URLTransfer*>(transfer);
    try {
        self->lastActivity_ = dispatchTimeNow();
        return self->headerLine(std::string_view(data, size * count)) ? size * count : 0;
    } catch (...) {
        self->abortError_ = exceptionFailure(self->request_.url(), std::current_exception());
        return 0;
    }
}

bool URLTransfer::abortWith(Ref<Error> error) {
    abortError_ = std::move(error);
    return false;
}

bool URLTransfer::headerLine(std::string_view line) {
    const bool statusLine = line.starts_with("HTTP/");
    if (statusLine) headerBytes_ = 0;
    headerBytes_ += line.size();
    if (headerBytes_ > kMaxHeaderBytes) {
        return abortWith(failure(URLErrorCode::BadServerResponse, request_.url(),
                                 "The response's header fields are larger than " +
                                     std::to_string(kMaxHeaderBytes / 1024) + " KiB"));
    }
    if (statusLine) {
        // A new response: an interim one, a redirect, or the final one.
        headers_.clear();
        const std::size_t space = line.find(' ');
        status_ = space == std::string_view::npos ? 0 : static_cast<int>(parseInteger(line.substr(space + 1, 3)).value_or(0));
        return true;
    }
    const std::string_view content = trim(line);
    if (content.empty()) return headerBlockDone();
    if ((line.front() == ' ' || line.front() == '\t') && !headers_.empty()) {
        headers_.back().second += " ";  // an obsolete folded line
        headers_.back().second += content;
        return true;
    }
    const std::size_t colon = content.find(':');
    if (colon == std::string_view::npos) return true;
    headers_.emplace_back(std::string(trim(content.substr(0, colon))), std::string(trim(content.substr(colon + 1))));
    return true;
}

// The end of a response's header fields. Interim responses and redirects that libcurl
// follows are skipped; the final one decides where the body goes.
bool URLTransfer::headerBlockDone() {
    if (status_ >= 100 && status_ < 200) return true;
    auto header = [this](std::string_view name) -> std::string {
        for (const auto& [field, value] : headers_) {
            if (URLRequest::equalFieldNames(field, name)) return value;
        }
        return {};
    };
    if (isRedirect(status_) && !header("Location").empty()) return true;

    char* effective = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective);
    const auto url = effective ? URL::fromString(effective) : std::nullopt;
    auto response = HTTPURLResponse::make(url.value_or(request_.url()), status_, headers_);
    task_->setResponse(response);
    responseReady_ = true;

    if (!isDownload()) {
        if (bodyLimit_ >= 0 && response->expectedContentLength() > bodyLimit_) return abortOverBodyLimit();
        task_->setCounts(0, response->expectedContentLength());
        return true;
    }
    const std::int64_t length = response->expectedContentLength();
    const bool usable = status_ == 200 || status_ == 206;
    if (offset_ > 0) {
        std::int64_t first = -1;
        std::int64_t total = -1;
        if (status_ == 206 && parseContentRange(header("Content-Range"), first, total) && first == offset_) {
            expected_ = total;
        } else if (status_ == 206 || status_ == 416) {
            // Not the bytes we asked for: ask again for the whole file.
            PF_LOG_INFO("Resuming %s got status %d with \"%s\"; starting over", request_.url().absoluteString().c_str(),
                        status_, header("Content-Range").c_str());
            restartRequested_ = true;
            return false;
        } else {
            // The whole body (the file changed, or ranges are not supported) or an error
            // page: it replaces what we had.
            truncateFile();
            offset_ = 0;
            expected_ = length;
        }
    } else {
        expected_ = length;
    }
    if (bodyLimit_ >= 0 && expected_ > bodyLimit_) return abortOverBodyLimit();
    // Only the bytes of a successful response, named by a validator, can be resumed.
    // Validators go back to the server in If-Range: anything a server may not send (line
    // breaks, control characters) is never kept. Only https transfers resume.
    const std::string tag = header("ETag");
    const std::string date = header("Last-Modified");
    entityTag_ = usable && ResumeData::isUsableEntityTag(tag) ? tag : std::string();
    lastModified_ = usable && ResumeData::isUsableDate(date) ? date : std::string();
    resumable_ = usable && ResumeData::isResumableURL(request_.url()) && (!entityTag_.empty() || !lastModified_.empty());
    progress_->expected = expected_;
    progress_->total = bytesOnDisk_;
    task_->setCounts(bytesOnDisk_, expected_);
    if (attemptOffset_ > 0) {
        // An attempt that asked for the rest announces where its bytes start (0: over again).
        auto session = task_->session();
        auto task = std::static_pointer_cast<DownloadTask>(task_);
        const std::int64_t offset = offset_;
        const std::int64_t expected = expected_;
        session->delegateQueue()->async([session, task, offset, expected] {
            auto delegate = session->delegate();
            if (!delegate) return;
            if (!callOut("delegate", [&] { delegate->downloadTaskDidResumeAtOffset(session, task, offset, expected); })) {
                task->cancel();
            }
        });
    }
    return true;
}

std::size_t URLTransfer::receiveBody(char* data, std::size_t size, std::size_t count, void* transfer) {
    auto* self = static_cast<URLTransfer*>(transfer);
    try {
        return self->body(data, size * count) ? size * count : 0;
    } catch (...) {
        self->abortError_ = exceptionFailure(self->request_.url(), std::current_exception());
        return 0;
    }
}

bool URLTransfer::abortOverBodyLimit() {
    return abortWith(failure(URLErrorCode::DataLengthExceedsMaximum, request_.url(),
                             "The response body is larger than " + std::to_string(bodyLimit_) + " bytes"));
}

bool URLTransfer::body(const char* data, std::size_t size) {
    const DispatchTime now = dispatchTimeNow();
    lastActivity_ = now;
    if (!isDownload()) {
        // Counted as delivered, after any content decoding: a small compressed body
        // cannot grow past the limit in memory.
        if (bodyLimit_ >= 0 && static_cast<std::int64_t>(body_.size() + size) > bodyLimit_) return abortOverBodyLimit();
        body_.insert(body_.end(), data, data + size);
        task_->setCounts(static_cast<std::int64_t>(body_.size()), task_->countOfBytesExpectedToReceive());
        return true;
    }
    if (bodyLimit_ >= 0 && bytesOnDisk_ + static_cast<std::int64_t>(buffer_.size() + size) > bodyLimit_)
        return abortOverBodyLimit();
    while (size > 0) {
        if (buffer_.capacity() < kFileBufferSize) buffer_.reserve(kFileBufferSize);
        const std::size_t room = kFileBufferSize - buffer_.size();
        const std::size_t take = std::min(room, size);
        buffer_.insert(buffer_.end(), data, data + take);
        data += take;
        size -= take;
        if (buffer_.size() == kFileBufferSize && !flush()) return false;
    }
    const std::int64_t total = bytesOnDisk_ + static_cast<std::int64_t>(buffer_.size());
    task_->setCounts(total, expected_);
    progress_->total.store(total, std::memory_order_relaxed);
    progressOwed_ = true;
    noteProgress(now, false);
    return true;
}

int URLTransfer::reportTransferInfo(void* transfer, std::int64_t, std::int64_t, std::int64_t, std::int64_t uploaded) {
    auto* self = static_cast<URLTransfer*>(transfer);
    if (uploaded != self->lastUploaded_) {
        self->lastUploaded_ = uploaded;
        self->lastActivity_ = dispatchTimeNow();
        self->task_->setSent(uploaded);
    }
    return 0;
}

int URLTransfer::prepareTLSContext(CURL*, void* sslContext, void* transfer) {
    auto* self = static_cast<URLTransfer*>(transfer);
    try {
        if (const TrustedCertificates* trusted = self->engine_.trustedCertificates()) trusted->addTo(sslContext);
        return CURLE_OK;
    } catch (...) {
        self->abortError_ = exceptionFailure(self->request_.url(), std::current_exception());
        return CURLE_ABORTED_BY_CALLBACK;
    }
}

bool URLTransfer::flush() {
    std::size_t written = 0;
    while (written < buffer_.size()) {
        const ssize_t result = ::pwrite(fd_, buffer_.data() + written, buffer_.size() - written,
                                        static_cast<off_t>(bytesOnDisk_ + static_cast<std::int64_t>(written)));
        if (result < 0) {
            if (errno == EINTR) continue;
            writeErrno_ = errno;
            // Keep the file consistent with what we count as written.
            bytesOnDisk_ += static_cast<std::int64_t>(written);
            buffer_.clear();
            if (::ftruncate(fd_, bytesOnDisk_) != 0) resumable_ = false;
            return false;
        }
        written += static_cast<std::size_t>(result);
    }
    bytesOnDisk_ += static_cast<std::int64_t>(written);
    buffer_.clear();
    return true;
}

void URLTransfer::truncateFile() {
    buffer_.clear();
    bytesOnDisk_ = 0;
    if (fd_ >= 0 && ::ftruncate(fd_, 0) != 0) writeErrno_ = errno;
    progress_->total = 0;
    task_->setCounts(0, expected_);
}

// Closes the download file; keeps it (and returns its resume data) when the bytes can be
// resumed, else removes it.
Data URLTransfer::keepOrDiscardFile(bool keepForResume) {
    if (fd_ < 0) return {};
    const bool flushed = buffer_.empty() || flush();
    if (keepForResume && flushed && resumable_ && bytesOnDisk_ > 0) {
        ::close(fd_);
        fd_ = -1;
        ResumeData resume;
        resume.request = request_;
        resume.entityTag = entityTag_;
        resume.lastModified = lastModified_;
        resume.partialFile = path_;
        resume.bytesReceived = bytesOnDisk_;
        resume.expectedLength = expected_;
        path_.clear();
        return resume.encoded();
    }
    discardFile();
    return {};
}

void URLTransfer::discardFile() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!path_.empty()) {
        ::unlink(path_.c_str());
        path_.clear();
    }
}

void URLTransfer::suspend() {
    if (finished_ || !easy_) return;
    if (isDownload()) {
        // Let go of the connection; resume() asks for the rest.
        detach();
        if (!buffer_.empty()) flush();
        suspended_ = true;
    } else {
        curl_easy_pause(easy_, CURLPAUSE_ALL);
        paused_ = true;
    }
}

void URLTransfer::resume() {
    if (finished_) return;
    if (suspended_) {
        if (writeErrno_ != 0) {
            fail(CURLE_WRITE_ERROR, {}, 0, 0);
        } else if (!attach()) {
            complete(urlError(URLErrorCode::Unknown, request_.url()));
        }
    } else if (paused_ && easy_) {
        paused_ = false;
        lastActivity_ = dispatchTimeNow();
        curl_easy_pause(easy_, CURLPAUSE_CONT);
    }
}

void URLTransfer::cancel(ResumeDataHandler handler) {
    if (finished_) return;
    detach();
    const Data resumeData = isDownload() ? keepOrDiscardFile(handler != nullptr) : Data();
    complete(urlError(URLErrorCode::Cancelled, request_.url(), nullptr, resumeData), std::move(handler), resumeData);
}

void URLTransfer::curlDone(int result) {
    long osErrno = 0;
    long verifyResult = 0;
    curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &osErrno);
    curl_easy_getinfo(easy_, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
    const std::string detail = errorBuffer_;
    detach();
    if (abortError_) {
        keepOrDiscardFile(false);
        complete(std::move(abortError_));
        return;
    }
    if (restartRequested_ && restarts_ >= kMaxRestarts) {
        keepOrDiscardFile(false);
        complete(urlError(URLErrorCode::BadServerResponse, request_.url()));
        return;
    }
    if (restartRequested_) {
        ++restarts_;
        truncateFile();
        resumable_ = false;
        entityTag_.clear();
        lastModified_.clear();
        if (!attach()) complete(urlError(URLErrorCode::Unknown, request_.url()));
        return;
    }
    if (result != CURLE_OK || (isDownload() && !buffer_.empty() && !flush())) {
        fail(result == CURLE_OK ? CURLE_WRITE_ERROR : result, detail, osErrno, verifyResult);
        return;
    }
    if (!isDownload()) {
        complete(nullptr);
        return;
    }
    ::close(fd_);
    fd_ = -1;
    std::string location = std::move(path_);
    path_.clear();
    complete(nullptr, nullptr, {}, std::move(location));
}

void URLTransfer::fail(int curlResult, const std::string& detail, long osErrno, long verifyResult) {
    const int savedWriteErrno = writeErrno_;
    const Data resumeData = isDownload() ? keepOrDiscardFile(true) : Data();
    Ref<Error> error;
    if (curlResult == CURLE_WRITE_ERROR && savedWriteErrno != 0) {
        error = urlError(URLErrorCode::CannotWriteToFile, request_.url(),
                         posixError(savedWriteErrno, "Could not write the download file"), resumeData);
    } else {
        error = urlErrorForCurlResult(curlResult, detail, static_cast<int>(osErrno), verifyResult, request_.url(),
                                      resumeData);
    }
    complete(std::move(error));
}

void URLTransfer::timeOut() {
    detach();
    const Data resumeData = isDownload() ? keepOrDiscardFile(true) : Data();
    complete(urlError(URLErrorCode::TimedOut, request_.url(), nullptr, resumeData));
}

void URLTransfer::tick(DispatchTime now, DispatchTime& next) {
    if (finished_) return;
    if (easy_ && !paused_) {
        const DispatchTime deadline = lastActivity_ + idleTimeout_;
        if (now >= deadline) {
            timeOut();
            return;
        }
        next = std::min(next, deadline);
    }
    if (progressOwed_) {
        noteProgress(now, false);
        if (progressOwed_) next = std::min(next, lastProgressPost_ + kProgressInterval);
    }
}

void URLTransfer::noteProgress(DispatchTime now, bool force) {
    if (!progressOwed_ || progress_->pending.load(std::memory_order_acquire)) return;
    if (!force && now - lastProgressPost_ < kProgressInterval) return;
    progressOwed_ = false;
    lastProgressPost_ = now;
    progress_->pending.store(true, std::memory_order_release);
    auto session = task_->session();
    auto task = std::static_pointer_cast<DownloadTask>(task_);
    session->delegateQueue()->async([session, task, progress = progress_] {
        progress->pending.store(false, std::memory_order_release);
        const std::int64_t total = progress->total.load(std::memory_order_relaxed);
        const std::int64_t expected = progress->expected.load(std::memory_order_relaxed);
        const std::int64_t written = total - progress->delivered;
        if (written == 0) return;
        progress->delivered = total;
        auto delegate = session->delegate();
        if (delegate && !callOut("delegate", [&] {
                delegate->downloadTaskDidWriteData(session, task, std::max<std::int64_t>(written, 0), total, expected);
            })) {
            task->cancel();
        }
    });
}

void URLTransfer::complete(Ref<Error> error, ResumeDataHandler handler, Data resumeData, std::string location) {
    if (finished_) return;
    finished_ = true;
    task_->networkDone_ = true;
    if (isDownload()) noteProgress(dispatchTimeNow(), true);
    if (location.empty() && resumeData.empty()) discardFile();
    Data body = isDownload() ? Data() : Data(std::move(body_));
    // The task goes with the delegate work: the network thread keeps no reference to it.
    Ref<URLSessionTask> task = std::move(task_);
    task_ = nullptr;
    auto session = task->session();
    // What the delegate and handlers throw stops at them: a finish call that throws fails
    // the task; the task completes either way.
    session->delegateQueue()->async([session, task, error = std::move(error), handler = std::move(handler),
                                     resumeData = std::move(resumeData), location = std::move(location),
                                     body = std::move(body)]() mutable {
        if (handler) callOut("resume data handler", [&] { handler(resumeData); });
        auto delegate = session->delegate();
        if (!location.empty()) {
            if (delegate && !callOut("delegate", [&] {
                    delegate->downloadTaskDidFinishDownloadingToURL(
                        session, std::static_pointer_cast<DownloadTask>(task), URL::fileURLWithPath(location));
                })) {
                error = failure(URLErrorCode::CannotWriteToFile, task->originalRequest().url(),
                                "The delegate failed to take the downloaded file");
            }
            ::unlink(location.c_str());
        }
        task->markCompleted(error);
        if (task->kind() == URLSessionTask::Kind::Data) {
            // Called once and let go, so whatever it holds goes with it.
            const DataTaskCompletion completion = std::move(static_cast<DataTask*>(task.get())->completion_);
            if (completion) callOut("completion handler", [&] { completion(body, task->response(), error); });
        }
        session->taskDidComplete(task);
        if (delegate) callOut("delegate", [&] { delegate->taskDidCompleteWithError(session, task, error); });
    });
}

void URLTransfer::completeUnstarted(const Ref<URLSessionTask>& task, Ref<Error> error, ResumeDataHandler handler) {
    task->networkDone_ = true;
    auto session = task->session();
    session->delegateQueue()->async([session, task, error = std::move(error), handler = std::move(handler)] {
        if (handler) callOut("resume data handler", [&] { handler(Data()); });
        task->markCompleted(error);
        if (task->kind() == URLSessionTask::Kind::Data) {
            const DataTaskCompletion completion = std::move(static_cast<DataTask*>(task.get())->completion_);
            if (completion) callOut("completion handler", [&] { completion(Data(), nullptr, error); });
        }
        session->taskDidComplete(task);
        if (auto delegate = session->delegate()) {
            callOut("delegate", [&] { delegate->taskDidCompleteWithError(session, task, error); });
        }
    });
}

void URLTransfer::deliverResumeData(const Ref<URLSessionTask>& task, ResumeDataHandler handler, Data data) {
    task->session()->delegateQueue()->async([handler = std::move(handler), data = std::move(data)] {
        callOut("resume data handler", [&] { handler(data); });
    });
}

void URLTransfer::failAfterException(std::exception_ptr exception) noexcept {
    try {
        detach();
        discardFile();
        if (task_) complete(exceptionFailure(request_.url(), exception));
    } catch (...) {
        // Not even the failure could be reported: the transfer is dropped, the process lives.
        PF_LOG_ERROR("A URL transfer ended without its completion after an internal failure");
    }
    finished_ = true;
}

}  // namespace pf
