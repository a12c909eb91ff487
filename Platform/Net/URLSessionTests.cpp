/*
 * Tests URLSession against a local HTTPS store process that is started once per suite and shared
 * by every test. Each test writes a file to the store and may install a JSON fault for its path
 * (cut, stall, drip, status or wrongLength) that shapes how the store answers. It then runs
 * download or data tasks through a RecordingDelegate and checks the recorded completion, content,
 * progress reports and resume offsets. Resumed downloads are driven by the resume data carried in
 * a failed task's error, often in a fresh session. The store's request log shows what actually
 * reached the server, such as range and If-Range values.
 */
#include "Platform/Net/URLSession.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Net/ResumeData.h"
#include "Platform/Net/URLError.h"
#include "Platform/Net/Tests/RecordingDelegate.h"
#include "Platform/Net/Tests/StoreProcess.h"
#include "Platform/System/Process.h"
#include "Platform/System/SearchPaths.h"
#include "Platform/System/Tests/Sandbox.h"

namespace pf {
namespace {

using test::RecordingDelegate;

// Fixture shared by all tests: it owns the suite-wide store, builds sessions that trust the
// store's certificate authority, and gives each test a fresh RecordingDelegate.
class URLSessionTest : public test::SandboxedTest {
protected:
    // The store is created once for the whole suite, so files and faults written by one test stay
    // on the same server for later tests. That is why TearDown clears faults and serve() names
    // files after the running test.
    static void SetUpTestSuite() { store_ = new test::StoreProcess(); }
    // Runs after the last test of the suite; resetting the pointer keeps store() from reaching a
    // deleted process.
    static void TearDownTestSuite() {
        delete store_;
        store_ = nullptr;
    }
    // Faults are consumed by a "times" count, and a test may leave one partly unspent, for example
    // a cut that never fired because the task ended first. Clearing them here keeps such a fault
    // from hitting the next test's requests.
    void TearDown() override { store().clearFaults(); }

    static test::StoreProcess& store() { return *store_; }

    // A file of the server's, named after the test.
    std::string serve(const std::string& bytes, const std::string& suffix = ".bin") {
        // The path is "/" plus the current test's name plus the suffix. For example,
        // DownloadFolderMustBePrivate with the default ".bin" serves
        // "/DownloadFolderMustBePrivate.bin". A test that serves more than one file must pass
        // distinct suffixes, or the later write replaces the earlier file at the same path.
        const std::string path = "/" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + suffix;
        store().writeFile(path, bytes);
        return path;
    }
    void fault(const std::string& path, const std::string& members) {
        // Builds the fault object by plain concatenation. For example, fault("/a.bin", R"("kind":
        // "cut")") sends {"path": "/a.bin", "kind": "cut"}. members must already be valid JSON
        // members, and path is inserted unescaped, so it must hold no quote or backslash.
        store().setFault("{\"path\": \"" + path + "\", " + members + "}");
    }

    // Sessions made with this configuration trust the store's self-issued CA through an extra CA
    // file. timeout is the per-request interval in seconds; TimeOutsAreIdleTimeOuts shows it
    // bounds silence, not the length of the whole transfer.
    static URLSessionConfiguration trustingStore(double timeout = 60) {
        URLSessionConfiguration configuration;
        configuration.additionalCertificateAuthorityFiles = {store().caFile()};
        configuration.timeoutIntervalForRequest = timeout;
        return configuration;
    }
    // Every session made this way reports to the fixture's single delegate. Records are therefore
    // looked up per task through waitForCompletion, not per session.
    Ref<URLSession> makeSession(URLSessionConfiguration configuration = trustingStore()) {
        return URLSession::make(std::move(configuration), delegate);
    }
    // The default download folder: private, in the user's cache folder.
    static std::string downloadFolder() { return searchPath(SearchPathDirectory::Caches, UserDomainMask) + "/quorix-downloads"; }
    // Lists the file names in the default download folder, used to check that no partial or
    // temporary file is left behind. The error_code overload makes a missing folder yield an empty
    // list instead of throwing.
    std::vector<std::string> downloadFolderContents() const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(downloadFolder(), ignored)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // Downloads as the installer's downloader does: a failure that carries resume data is
    // resumed silently, each time in a new session (as a later process would).
    struct Outcome {
        // Content recorded by the last attempt only; earlier attempts ended in errors.
        std::string content;
        // Count of resumed attempts. attempts.size() is always resumes + 1.
        int resumes = 0;
        // Error of the last attempt, null when the download finally succeeded.
        Ref<Error> error;
        // One record per attempt, in order. Index 0 is the fresh download and index i is the i-th
        // resumption.
        std::vector<RecordingDelegate::TaskRecord> attempts;
    };
    // Loops until an attempt succeeds, fails without resume data, or maxResumes resumptions were
    // already made. With three cuts and maxResumes 3: attempts 0 to 2 fail with resume data,
    // attempt 3 succeeds, and resumes ends at 3. With only 2 allowed, the third failure would be
    // returned as the outcome.
    Outcome downloadResuming(const URL& url, int maxResumes, URLSessionConfiguration configuration = trustingStore()) {
        Outcome outcome;
        Data resumeData;
        for (;;) {
            // A new session per attempt, so nothing but the resume data bytes carries state from
            // one attempt to the next.
            auto session = makeSession(configuration);
            // Only the first pass, while resumeData is still empty, starts from the URL. Every
            // later pass starts from the data of the previous failure.
            auto task = resumeData.empty() ? session->downloadTaskWithURL(url) : session->downloadTaskWithResumeData(resumeData);
            task->resume();
            RecordingDelegate::TaskRecord record = delegate->waitForCompletion(task);
            outcome.attempts.push_back(record);
            // Taken before the stop test, so a failure whose error carries no resume data ends the
            // loop instead of restarting from scratch.
            resumeData = resumeDataOfError(record.error);
            // The resumes == maxResumes check comes after a failed attempt, so the limit counts
            // resumptions, not attempts.
            if (!record.error || resumeData.empty() || outcome.resumes == maxResumes) {
                outcome.content = record.content;
                outcome.error = record.error;
                return outcome;
            }
            ++outcome.resumes;
        }
    }

    // A non-static member, so each test gets a fresh delegate with no records from earlier tests.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();

private:
    // The inline static definition lets the suite-wide pointer live in the class without a
    // separate out-of-class definition.
    static inline test::StoreProcess* store_ = nullptr;
};

// Covers the basic lifecycle: tasks start suspended, get distinct identifiers, report progress
// summing to the body size, and hand over a temporary file that exists only during the finish
// callback.
TEST_F(URLSessionTest, DownloadLandsInATemporaryFileValidDuringTheFinishCall) {
    // 1,500,000 random bytes from seed 1; large enough to arrive in several progress reports.
    const std::string content = test::randomBytes(1500000, 1);
    const std::string path = serve(content);
    auto session = makeSession();
    auto first = session->downloadTaskWithURL(store().url(path));
    auto second = session->downloadTaskWithURL(store().url(path));
    // Two tasks from the same session and URL must still get different identifiers.
    EXPECT_NE(first->taskIdentifier(), second->taskIdentifier());
    EXPECT_EQ(first->state(), URLSessionTask::State::Suspended);  // created suspended
    first->resume();
    EXPECT_EQ(first->state(), URLSessionTask::State::Running);
    const auto record = delegate->waitForCompletion(first);

    EXPECT_EQ(record.error, nullptr);
    EXPECT_TRUE(record.finished);
    EXPECT_TRUE(record.content == content) << record.content.size();
    // The temporary file is placed directly in the default download folder, not in a subfolder.
    EXPECT_EQ(std::filesystem::path(record.location).parent_path(), downloadFolder());
    // The delegate had to read the file during its callback, because the session deletes it once
    // that call returns.
    EXPECT_FALSE(std::filesystem::exists(record.location)) << "removed once the finish call returned";
    EXPECT_EQ(record.stateAtCompletion, URLSessionTask::State::Completed);
    ASSERT_FALSE(record.progress.empty());
    // Each progress report carries the bytes written since the last one, so their sum must be
    // exactly the body size. Each report also carries the announced size as expected, and the last
    // report's total equals the full size.
    std::int64_t sum = 0;
    for (const auto& progress : record.progress) {
        sum += progress.written;
        EXPECT_EQ(progress.expected, static_cast<std::int64_t>(content.size()));
    }
    EXPECT_EQ(sum, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(record.progress.back().total, static_cast<std::int64_t>(content.size()));
    EXPECT_TRUE(record.resumes.empty());
    ASSERT_TRUE(first->response());
    EXPECT_EQ(first->response()->statusCode(), 200);
    EXPECT_EQ(first->countOfBytesReceived(), static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(second->state(), URLSessionTask::State::Suspended);
    // allTasks counts only tasks not yet completed: the finished first task is gone, and the
    // never-resumed second one remains.
    EXPECT_EQ(session->allTasks().size(), 1u);  // the second one, never started
}

// A custom download folder must be refused, failing with CannotCreateFile and receiving no file,
// when others or the group can enter it, or when it is a symbolic link, even one to a private
// folder. The default folder is then checked to be created with mode 0700.
TEST_F(URLSessionTest, DownloadFolderMustBePrivate) {
    const std::string path = serve("private");
    const std::string realFolder = sandbox.path("real-downloads");
    std::filesystem::create_directories(realFolder);
    // The link target is itself private (owner only). The link case therefore fails only because
    // the folder is a link, not because of its target's mode.
    std::filesystem::permissions(realFolder, std::filesystem::perms::owner_all);
    std::filesystem::create_directory_symlink(realFolder, sandbox.path("linked-downloads"));
    struct Case {
        const char* name;
        // perms::none marks the link case: the loop then creates nothing, and sandbox.path(name)
        // resolves to the link made above.
        std::filesystem::perms mode;  // none: a link to a private folder
    };
    using std::filesystem::perms;
    const Case cases[] = {
        {"open-to-all", perms::all},  // 0777, as in a shared /tmp
        {"group-readable", perms::owner_all | perms::group_read | perms::group_exec},
        {"others-enter", perms::owner_all | perms::others_exec},
        {"linked-downloads", perms::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = sandbox.path(c.name);
        // The link case skips creation, because the link already exists at that path and must not
        // have its target's mode changed.
        if (c.mode != perms::none) {
            std::filesystem::create_directories(folder);
            std::filesystem::permissions(folder, c.mode);
        }
        URLSessionConfiguration configuration = trustingStore();
        configuration.downloadDirectory = folder;
        auto task = makeSession(configuration)->downloadTaskWithURL(store().url(path));
        task->resume();
        const auto record = delegate->waitForCompletion(task);
        EXPECT_TRUE(isURLError(record.error, URLErrorCode::CannotCreateFile))
            << (record.error ? record.error->description() : "no error");
        // For the link case, is_empty follows the link, so it checks that nothing landed in the
        // real private folder either.
        EXPECT_TRUE(std::filesystem::is_empty(folder));
    }
    // The default one is made private in the user's cache folder.
    auto task = makeSession()->downloadTaskWithURL(store().url(path));
    task->resume();
    EXPECT_EQ(delegate->waitForCompletion(task).content, "private");
    struct stat status {};
    // lstat, not stat, so a link in place of the default folder would report its own mode and fail
    // the 0700 check.
    ASSERT_EQ(::lstat(downloadFolder().c_str(), &status), 0);
    // Only the permission bits are compared. 0700 is owner read, write and enter, with nothing for
    // group or others.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

// The environment variable is read when defaultConfiguration() builds the configuration, not later
// when the session connects.
TEST_F(URLSessionTest, TrustsTheCAOfTheEnvironmentVariable) {
    const std::string path = serve("trusted through the environment");
    setenv("QUORIX_CA_FILE", store().caFile().c_str(), 1);
    auto configuration = URLSessionConfiguration::defaultConfiguration();
    // Unset right away, so the download below can only succeed through the CA file captured in the
    // configuration.
    unsetenv("QUORIX_CA_FILE");
    auto task = makeSession(configuration)->downloadTaskWithURL(store().url(path));
    task->resume();
    const auto record = delegate->waitForCompletion(task);
    EXPECT_EQ(record.error, nullptr) << record.error->description();
    EXPECT_EQ(record.content, "trusted through the environment");
}

// A 3,000,000-byte file is cut after 700,000 bytes on each of three responses. downloadResuming
// therefore needs exactly three resumptions, and each must pick up where the last stopped until
// the assembled file matches byte for byte.
TEST_F(URLSessionTest, TransferCutThreeTimesResumesToAByteIdenticalFile) {
    const std::string content = test::randomBytes(3000000, 2);
    const std::string path = serve(content);
    fault(path, R"("kind": "cut", "afterBytes": 700000, "times": 3)");
    const Outcome outcome = downloadResuming(store().url(path), 3);

    EXPECT_EQ(outcome.error, nullptr) << outcome.error->description();
    EXPECT_EQ(outcome.resumes, 3);
    EXPECT_TRUE(outcome.content == content) << outcome.content.size();
    // Attempts 0, 1 and 2 are the three cut ones; attempt 3 is the one that completed.
    for (int i = 0; i < 3; ++i) {
        const auto& error = outcome.attempts[i].error;
        EXPECT_TRUE(isURLError(error, URLErrorCode::NetworkConnectionLost)) << error->description();
    }
    // Each resumption carried on where the last one stopped.
    std::int64_t previousOffset = 0;
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(outcome.attempts[i].resumes.size(), 1u);
        // Each resumes entry is (offset the transfer resumed at, expected total size). Offsets
        // must grow strictly from attempt to attempt, so no attempt restarts from zero.
        const auto [offset, expected] = outcome.attempts[i].resumes[0];
        EXPECT_GT(offset, previousOffset);
        EXPECT_EQ(expected, static_cast<std::int64_t>(content.size()));
        // The first progress report of a resumed attempt counts the bytes already on disk in total
        // but not in written, so total minus written gives back the resume offset.
        EXPECT_EQ(outcome.attempts[i].progress.front().total - outcome.attempts[i].progress.front().written, offset);
        previousOffset = offset;
    }
    // And asked for the rest guarded by the validator of what it had.
    const std::string log = store().requests();
    std::size_t guarded = 0;
    // Counts log entries whose ifRange value begins with an escaped quote, that is, an entity tag
    // rather than a date. Exactly one is expected per resumed request, so three in all; the fresh
    // first request carries none.
    for (std::size_t at = log.find("\"ifRange\":\"\\\""); at != std::string::npos; at = log.find("\"ifRange\":\"\\\"", at + 1)) {
        ++guarded;
    }
    EXPECT_EQ(guarded, 3u) << log;
    // Once the final attempt succeeded, none of the partial files from the cut attempts remains.
    EXPECT_TRUE(downloadFolderContents().empty());
}

// If the file changes between the cut and the resumption, the resumed attempt must not splice old
// and new bytes. It must start over and deliver exactly the new content.
TEST_F(URLSessionTest, ResumeAfterTheFileChangedRestartsFromZero) {
    const std::string before = test::randomBytes(2000000, 3);
    const std::string after = test::randomBytes(1800000, 4);
    const std::string path = serve(before);
    fault(path, R"("kind": "cut", "afterBytes": 900000, "times": 1)");
    auto session = makeSession();
    auto task = session->downloadTaskWithURL(store().url(path));
    task->resume();
    const Data resumeData = resumeDataOfError(delegate->waitForCompletion(task).error);
    ASSERT_FALSE(resumeData.empty());

    // Replaces the served 2,000,000 bytes with a different 1,800,000-byte body after 900,000 old
    // bytes were kept for resuming.
    store().writeFile(path, after);
    auto resumed = makeSession()->downloadTaskWithResumeData(resumeData);
    resumed->resume();
    const auto record = delegate->waitForCompletion(resumed);
    EXPECT_EQ(record.error, nullptr);
    EXPECT_TRUE(record.content == after) << record.content.size();
    ASSERT_EQ(record.resumes.size(), 1u);
    // Offset 0 with expected 1,800,000 shows the attempt restarted from the beginning of the new
    // file, not from byte 900,000 of the old one.
    EXPECT_EQ(record.resumes[0], (std::pair<std::int64_t, std::int64_t>(0, after.size())));
}

// Resume data naming a partial file outside the download folder, or one that no longer exists,
// still completes the download but never writes to that path. Bytes that do not decode as resume
// data fail with CannotResumeDownload.
TEST_F(URLSessionTest, ResumeDataThatCannotBeTrustedNeverTouchesOtherFiles) {
    const std::string content = test::randomBytes(600000, 5);
    const std::string path = serve(content);
    fault(path, R"("kind": "cut", "afterBytes": 200000, "times": 1)");
    auto task = makeSession()->downloadTaskWithURL(store().url(path));
    task->resume();
    const Data genuine = resumeDataOfError(delegate->waitForCompletion(task).error);
    auto decoded = ResumeData::decode(genuine);
    ASSERT_TRUE(decoded);
    // With a single cut after 200,000 bytes, the decoded data records exactly that many received
    // bytes.
    EXPECT_EQ(decoded->bytesReceived, 200000);

    // Resume data pointing at a file elsewhere (it would be truncated and appended to).
    const std::string victim = sandbox.path("victim.txt");
    const std::string victimContent(300000, 'v');
    // The file the forged data points at, 300,000 bytes long; it must come out of the loop
    // unchanged.
    std::ofstream(victim, std::ios::binary) << victimContent;
    ResumeData forged = *decoded;
    forged.partialFile = victim;
    // Resume data of a partial file that is gone.
    ResumeData gone = *decoded;
    gone.partialFile = downloadFolder() + "/qx-download-gone.tmp";

    // Each of the three must end with the full, correct content, so the untrusted ones have to
    // start the transfer over rather than fail.
    for (const Data& data : {forged.encoded(), gone.encoded(), genuine}) {
        auto resumed = makeSession()->downloadTaskWithResumeData(data);
        resumed->resume();
        const auto record = delegate->waitForCompletion(resumed);
        EXPECT_EQ(record.error, nullptr);
        EXPECT_TRUE(record.content == content);
    }
    // The file named by the forged data kept its bytes, so it was neither truncated nor appended
    // to.
    EXPECT_EQ(test::readFile(victim), victimContent);

    // Bytes that are no resume data at all.
    for (const Data& data : {Data(), Data::fromString("garbage"), KeyedArchiver::archivedData(Value("a string"))}) {
        auto broken = makeSession()->downloadTaskWithResumeData(data);
        broken->resume();
        EXPECT_TRUE(isURLError(delegate->waitForCompletion(broken).error, URLErrorCode::CannotResumeDownload));
    }
}

// Resume data is checked before any request goes out. Switching its URL to plain http, or putting
// line breaks or control bytes into the entity tag or date used as validator, fails with
// CannotResumeDownload, and the store's log shows no request for the path.
TEST_F(URLSessionTest, ResumeDataCannotMoveToHTTPNorCarryLineBreaks) {
    const std::string content = test::randomBytes(400000, 21);
    const std::string path = serve(content);
    fault(path, R"("kind": "cut", "afterBytes": 100000, "times": 1)");
    auto task = makeSession()->downloadTaskWithURL(store().url(path));
    task->resume();
    const auto genuine = ResumeData::decode(resumeDataOfError(delegate->waitForCompletion(task).error));
    ASSERT_TRUE(genuine);
    // The store gave an entity tag, which the forged variants below alter.
    ASSERT_FALSE(genuine->entityTag.empty());

    auto plainHTTP = *genuine;
    plainHTTP.request.setURL(*URL::fromString("http://127.0.0.1:" + std::to_string(store().port()) + path));
    auto taggedLines = *genuine;
    taggedLines.entityTag = genuine->entityTag + "\r\nX-Injected: yes";
    auto datedLines = *genuine;
    // The tag is cleared so the date is the only validator and its line break is what gets tested.
    datedLines.entityTag.clear();
    datedLines.lastModified = "Thu, 01 Jan 2099 00:00:00 GMT\nX-Injected: yes";
    auto unquoted = *genuine;
    unquoted.entityTag = "bare\x01tag";
    // Counts how many times the served path appears in the store's request log; equal counts
    // before and after mean no forged data produced a request.
    auto requestsFor = [&] {
        const std::string log = store().requests();
        std::size_t count = 0;
        for (std::size_t at = log.find(path); at != std::string::npos; at = log.find(path, at + 1)) ++count;
        return count;
    };
    const std::size_t requestsBefore = requestsFor();
    for (const ResumeData& forged : {plainHTTP, taggedLines, datedLines, unquoted}) {
        auto resumed = makeSession()->downloadTaskWithResumeData(forged.encoded());
        resumed->resume();
        const auto record = delegate->waitForCompletion(resumed);
        EXPECT_TRUE(isURLError(record.error, URLErrorCode::CannotResumeDownload))
            << (record.error ? record.error->description() : "no error");
    }
    EXPECT_EQ(requestsFor(), requestsBefore) << "none of them reached a server";

    // The genuine data still resumes.
    auto resumed = makeSession()->downloadTaskWithResumeData(genuine->encoded());
    resumed->resume();
    EXPECT_TRUE(delegate->waitForCompletion(resumed).content == content);
}

// Redirects that would leave https for plain http fail with UnsupportedURL, for download and data
// tasks alike, and the plain listener never sees a connection. A redirect that stays on the store
// over https is followed.
TEST_F(URLSessionTest, RedirectsFromHTTPSNeverGoToHTTP) {
    // A plain listener where the redirect points: it must never see a connection.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Port 0 from value-initialisation asks the system for a free port; getsockname reads back the
    // one chosen.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string plain = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/plain.bin";

    const std::string target = serve("over https all the way");
    const std::string downgrade = "/downgrade";
    const std::string upgrade = "/moved";
    // A 302 to an absolute http URL on the plain listener.
    fault(downgrade, R"("kind": "status", "status": 302, "headers": {"Location": ")" + plain + R"("})");
    // A 301 whose Location is the served path alone, so it resolves against the store's https
    // origin.
    fault(upgrade, R"("kind": "status", "status": 301, "headers": {"Location": ")" + target + R"("})");
    auto session = makeSession();
    auto download = session->downloadTaskWithURL(store().url(downgrade));
    download->resume();
    const auto record = delegate->waitForCompletion(download);
    EXPECT_TRUE(isURLError(record.error, URLErrorCode::UnsupportedURL))
        << (record.error ? record.error->description() : "no error");
    EXPECT_FALSE(record.finished);
    DispatchSemaphore done;
    auto data = session->dataTaskWithURL(store().url(downgrade), [&](const Data&, const Ref<HTTPURLResponse>&,
                                                                     const Ref<Error>& error) {
        EXPECT_TRUE(isURLError(error, URLErrorCode::UnsupportedURL));
        done.signal();
    });
    data->resume();
    EXPECT_TRUE(done.wait(dispatchTimeAfter(std::chrono::seconds(60))));
    // The listener is non-blocking, so accept returns a negative value at once when no connection
    // is pending instead of waiting.
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "something connected over plain http";
    ::close(listener);

    // Redirects that stay on https are followed.
    auto moved = session->downloadTaskWithURL(store().url(upgrade));
    moved->resume();
    EXPECT_EQ(delegate->waitForCompletion(moved).content, "over https all the way");
}

// Limits on server input: 100 KiB of response header fields fails with BadServerResponse, a body
// over a data task's maximum fails with DataLengthExceedsMaximum, and a download announcing more
// than its file maximum fails with no resume data. A size exactly at each limit passes.
TEST_F(URLSessionTest, OversizedHeadersAndBodiesFail) {
    const std::string content = test::randomBytes(300000, 22);
    const std::string path = serve(content);
    // Header fields of 100 KiB in all, 20 KiB each.
    std::string fields;
    // Five fields X-Pad-0 to X-Pad-4 of 20 * 1024 = 20,480 bytes each, joined as JSON members:
    // 102,400 bytes of values in all.
    for (int i = 0; i < 5; ++i) fields += std::string(i ? ", " : "") + "\"X-Pad-" + std::to_string(i) + "\": \"" + std::string(20 * 1024, 'p') + "\"";
    // times 2: the padded headers hit only the download and the data task just below. The later
    // tasks on this path get the plain file.
    fault(path, R"("kind": "status", "status": 200, "times": 2, "headers": {)" + fields + "}");
    auto session = makeSession();
    auto download = session->downloadTaskWithURL(store().url(path));
    download->resume();
    auto record = delegate->waitForCompletion(download);
    EXPECT_TRUE(isURLError(record.error, URLErrorCode::BadServerResponse))
        << (record.error ? record.error->description() : "no error");
    // A response rejected at its headers leaves nothing to resume.
    EXPECT_TRUE(resumeDataOfError(record.error).empty());
    auto headers = session->dataTaskWithURL(store().url(path));
    headers->resume();
    EXPECT_TRUE(isURLError(delegate->waitForCompletion(headers).error, URLErrorCode::BadServerResponse));
    EXPECT_TRUE(downloadFolderContents().empty());

    // A body over the task's limit (one that does not announce its size is in
    // CompressedBodiesAreDecodedWithinTheLimit).
    auto limited = session->dataTaskWithURL(store().url(path));
    // 100,000 is under the 300,000-byte body, so the task must fail.
    limited->setMaximumBodySize(100000);
    limited->resume();
    record = delegate->waitForCompletion(limited);
    EXPECT_TRUE(isURLError(record.error, URLErrorCode::DataLengthExceedsMaximum))
        << (record.error ? record.error->description() : "no error");
    auto roomy = session->dataTaskWithURL(store().url(path));
    // A limit equal to the body size passes, so the limit itself is allowed.
    roomy->setMaximumBodySize(static_cast<std::int64_t>(content.size()));
    roomy->resume();
    EXPECT_EQ(delegate->waitForCompletion(roomy).error, nullptr);

    // A download that announces more than its file limit ends before its body, with no
    // partial file kept for resuming.
    auto file = session->downloadTaskWithURL(store().url(path));
    // 200,000 is under the announced 300,000 bytes, so the task ends on the announced size, before
    // reading the body.
    file->setMaximumFileSize(200000);
    file->resume();
    record = delegate->waitForCompletion(file);
    EXPECT_TRUE(isURLError(record.error, URLErrorCode::DataLengthExceedsMaximum))
        << (record.error ? record.error->description() : "no error");
    EXPECT_TRUE(resumeDataOfError(record.error).empty());
    auto fits = session->downloadTaskWithURL(store().url(path));
    // A file limit equal to the body size passes.
    fits->setMaximumFileSize(static_cast<std::int64_t>(content.size()));
    fits->resume();
    EXPECT_EQ(delegate->waitForCompletion(fits).content, content);
    // Neither the refused downloads nor the completed ones left a file in the download folder.
    EXPECT_TRUE(downloadFolderContents().empty());
}

// A gzip-encoded body is decoded as it arrives, and the size limit applies to the decoded bytes.
// 64 MiB of zeros, compressed to under 1 MiB, must stop with DataLengthExceedsMaximum under a 1
// MiB limit, while a small text comes back decoded.
TEST_F(URLSessionTest, CompressedBodiesAreDecodedWithinTheLimit) {
    // 64 MiB of zeros in a few dozen KiB of gzip, and a small text, each labelled as
    // gzip-encoded (a drip of pieces larger than the body changes nothing else).
    const std::string bombFile = sandbox.path("bomb");
    // 64 << 20 = 67,108,864 zero bytes, which compress to very little.
    std::ofstream(bombFile, std::ios::binary) << std::string(64 << 20, '\0');
    const std::string textFile = sandbox.path("text");
    std::ofstream(textFile, std::ios::binary) << "compressed, then decoded";
    for (const std::string& file : {bombFile, textFile}) {
        ProcessLaunch gzip;
        gzip.executable = "/bin/gzip";
        // gzip replaces each file with file.gz, which is what is read and served below.
        gzip.arguments = {"-9", file};
        const auto result = Process::run(gzip);
        ASSERT_TRUE(result && result->termination.succeeded());
    }
    const std::string bomb = serve(test::readFile(bombFile + ".gz"), ".gz");
    const std::string text = serve(test::readFile(textFile + ".gz"), ".txt.gz");
    EXPECT_LT(test::readFile(bombFile + ".gz").size(), 1u << 20);
    // Pieces of 1,000,000 bytes with no pause: each compressed body goes out in a single piece, as
    // the comment above notes.
    fault(bomb, R"("kind": "drip", "dripBytes": 1000000, "duration": 0, "times": 1, "headers": {"Content-Encoding": "gzip"})");
    fault(text, R"("kind": "drip", "dripBytes": 1000000, "duration": 0, "times": 1, "headers": {"Content-Encoding": "gzip"})");
    auto session = makeSession();
    auto exploding = session->dataTaskWithURL(store().url(bomb));
    // 1 << 20 = 1,048,576 bytes, far below the 64 MiB the body decodes to.
    exploding->setMaximumBodySize(1 << 20);
    exploding->resume();
    const auto record = delegate->waitForCompletion(exploding);
    EXPECT_TRUE(isURLError(record.error, URLErrorCode::DataLengthExceedsMaximum))
        << (record.error ? record.error->description() : "no error");
    // Bytes received are counted after decoding, and counting stopped at the limit instead of
    // running through the whole decoded body.
    EXPECT_LE(exploding->countOfBytesReceived(), 1 << 20);

    Data received;
    // The handler receives the decoded body, not the gzip bytes that were served.
    auto decoded = session->dataTaskWithURL(store().url(text), [&](const Data& body, const Ref<HTTPURLResponse>&,
                                                                   const Ref<Error>& error) {
        EXPECT_EQ(error, nullptr);
        received = body;
    });
    decoded->resume();
    EXPECT_EQ(delegate->waitForCompletion(decoded).error, nullptr);
    EXPECT_EQ(received.stringView(), "compressed, then decoded");
}

// An exception thrown from the delegate's finish callback or from a completion handler is caught
// by the session. The throwing finish call fails the task with CannotWriteToFile and removes its
// file. The throwing handler leaves the task's result unchanged, and the session keeps serving new
// tasks.
TEST_F(URLSessionTest, ExceptionsFromTheDelegateFailTheTaskNotTheProcess) {
    class Throwing : public RecordingDelegate {
    public:
        void downloadTaskDidFinishDownloadingToURL(const Ref<URLSession>& session, const Ref<DownloadTask>& task,
                                                   const URL& location) override {
            // The base call records the content and location before the throw, so the test can
            // check them afterwards.
            RecordingDelegate::downloadTaskDidFinishDownloadingToURL(session, task, location);
            throw std::bad_alloc();
        }
    };
    auto throwing = std::make_shared<Throwing>();
    const std::string path = serve("thrown away");
    auto session = URLSession::make(trustingStore(), throwing);
    auto task = session->downloadTaskWithURL(store().url(path));
    task->resume();
    const auto record = throwing->waitForCompletion(task);
    // finished is true because the finish callback did run; the error comes from what it threw.
    EXPECT_TRUE(record.finished);
    EXPECT_TRUE(isURLError(record.error, URLErrorCode::CannotWriteToFile))
        << (record.error ? record.error->description() : "no error");
    // The temporary file was removed even though the callback ended by throwing.
    EXPECT_FALSE(std::filesystem::exists(record.location));

    // A completion handler that throws: the delegate still hears of the end.
    auto data = session->dataTaskWithURL(store().url(path), [](const Data&, const Ref<HTTPURLResponse>&, const Ref<Error>&) {
        throw std::runtime_error("a handler that throws");
    });
    data->resume();
    // The completion, as seen by the delegate, carries no error: the handler's exception did not
    // turn into one.
    EXPECT_EQ(throwing->waitForCompletion(data).error, nullptr);
    // The session still works.
    auto again = session->downloadTaskWithURL(store().url(path));
    again->resume();
    EXPECT_EQ(throwing->waitForCompletion(again).content, "thrown away");
}

// Resume data whose partial file is shorter than the bytes it records cannot be used. The resumed
// task downloads from scratch, and the unusable partial file is removed along with everything
// else.
TEST_F(URLSessionTest, PartialFilesThatCannotResumeAreRemoved) {
    const std::string content = test::randomBytes(500000, 23);
    const std::string path = serve(content);
    fault(path, R"("kind": "cut", "afterBytes": 200000, "times": 1)");
    auto task = makeSession()->downloadTaskWithURL(store().url(path));
    task->resume();
    const Data resumeData = resumeDataOfError(delegate->waitForCompletion(task).error);
    const auto decoded = ResumeData::decode(resumeData);
    ASSERT_TRUE(decoded);
    ASSERT_TRUE(std::filesystem::exists(decoded->partialFile));
    // Shorter than the resume data says: it can never be resumed.
    std::filesystem::resize_file(decoded->partialFile, 1000);
    auto resumed = makeSession()->downloadTaskWithResumeData(resumeData);
    resumed->resume();
    const auto record = delegate->waitForCompletion(resumed);
    EXPECT_EQ(record.error, nullptr);
    EXPECT_TRUE(record.content == content);
    EXPECT_TRUE(downloadFolderContents().empty()) << downloadFolderContents().front();
}

// Covers cancelling: a never-started task, a running task cancelled plainly (no resume data,
// nothing left behind), and one cancelled with cancelByProducingResumeData. The handler for the
// last one gets its data before the completion, a late request gets empty data, and the data lets
// a new session finish.
TEST_F(URLSessionTest, CancelGivesCancelledAndCancelWithResumeDataCanGoOn) {
    const std::string content = test::randomBytes(1 << 20, 6);
    const std::string path = serve(content);

    // Never started.
    auto session = makeSession();
    auto idle = session->downloadTaskWithURL(store().url(path));
    idle->cancel();
    // The network thread may have completed it already.
    EXPECT_TRUE(idle->state() == URLSessionTask::State::Canceling || idle->state() == URLSessionTask::State::Completed);
    EXPECT_TRUE(isURLError(delegate->waitForCompletion(idle).error, URLErrorCode::Cancelled));
    EXPECT_EQ(idle->state(), URLSessionTask::State::Completed);

    // Cancelled while bytes arrive slowly: nothing to resume, nothing left behind.
    fault(path, R"("kind": "drip", "dripBytes": 16384, "duration": 20, "times": 1)");
    auto plain = session->downloadTaskWithURL(store().url(path));
    // Every progress report of any task of this delegate cancels that task; a repeated cancel must
    // be harmless.
    delegate->onProgress = [](const Ref<DownloadTask>& task, const auto&) { task->cancel(); };
    plain->resume();
    auto record = delegate->waitForCompletion(plain);
    EXPECT_TRUE(isURLError(record.error, URLErrorCode::Cancelled)) << record.error->description();
    EXPECT_TRUE(resumeDataOfError(record.error).empty());
    EXPECT_FALSE(record.finished);
    EXPECT_TRUE(downloadFolderContents().empty());

    // Cancelled asking for resume data: the handler gets it first, then the completion,
    // whose error carries the same data; a new session finishes the download from it.
    fault(path, R"("kind": "drip", "dripBytes": 16384, "duration": 20, "times": 1)");
    auto resumable = session->downloadTaskWithURL(store().url(path));
    Data handed;
    DispatchSemaphore handedOver;
    std::atomic<bool> asked{false};
    delegate->onProgress = [&](const Ref<DownloadTask>& task, const auto&) {
        // The exchange lets only the first progress report ask for resume data, even though
        // further reports may arrive before the cancel takes effect.
        if (asked.exchange(true)) return;
        task->cancelByProducingResumeData([&, task](const Data& data) {
            // The handler must run before the delegate records the task as completed.
            EXPECT_FALSE(delegate->record(task).completed) << "resume data comes before the completion";
            handed = data;
            handedOver.signal();
        });
    };
    resumable->resume();
    record = delegate->waitForCompletion(resumable);
    // Cleared so the cancelling callback does not reach the later tasks of this delegate.
    delegate->onProgress = nullptr;
    ASSERT_TRUE(handedOver.wait(dispatchTimeAfter(std::chrono::seconds(60))));
    EXPECT_TRUE(isURLError(record.error, URLErrorCode::Cancelled));
    ASSERT_FALSE(handed.empty());
    // The completion's error carries the same bytes the handler was given.
    EXPECT_EQ(resumeDataOfError(record.error), handed);

    // Asking again once it is over gives empty data.
    DispatchSemaphore late;
    // The task is already complete, so its handler gets empty data instead of never being called.
    resumable->cancelByProducingResumeData([&](const Data& data) {
        EXPECT_TRUE(data.empty());
        late.signal();
    });
    EXPECT_TRUE(late.wait(dispatchTimeAfter(std::chrono::seconds(60))));

    auto finish = makeSession()->downloadTaskWithResumeData(handed);
    finish->resume();
    const auto finished = delegate->waitForCompletion(finish);
    EXPECT_EQ(finished.error, nullptr);
    EXPECT_TRUE(finished.content == content);
    ASSERT_EQ(finished.resumes.size(), 1u);
    // The new session resumed at a positive offset rather than starting over.
    EXPECT_GT(finished.resumes[0].first, 0);
}

// Suspending a running download releases its connection. Resuming continues with a range request
// from the bytes already held, and the assembled file still matches the served content.
TEST_F(URLSessionTest, SuspendAndResumeContinue) {
    const std::string content = test::randomBytes(1 << 20, 7);
    const std::string path = serve(content);
    fault(path, R"("kind": "drip", "dripBytes": 16384, "duration": 20, "times": 1)");
    auto session = makeSession();
    auto task = session->downloadTaskWithURL(store().url(path));
    DispatchSemaphore suspended;
    std::atomic<bool> once{false};
    // Suspends on the first progress report only; later reports are ignored through the exchange.
    delegate->onProgress = [&](const Ref<DownloadTask>& progressing, const auto&) {
        if (once.exchange(true)) return;
        progressing->suspend();
        suspended.signal();
    };
    task->resume();
    ASSERT_TRUE(suspended.wait(dispatchTimeAfter(std::chrono::seconds(60))));
    EXPECT_EQ(task->state(), URLSessionTask::State::Suspended);
    const std::int64_t before = task->countOfBytesReceived();
    task->resume();
    const auto record = delegate->waitForCompletion(task);
    delegate->onProgress = nullptr;

    EXPECT_EQ(record.error, nullptr);
    EXPECT_TRUE(record.content == content);
    // The final total cannot be less than what had arrived by the time of the suspension.
    EXPECT_GE(record.progress.back().total, before);
    // The suspension let go of the connection; the rest came with a range request.
    ASSERT_EQ(record.resumes.size(), 1u);
    EXPECT_GT(record.resumes[0].first, 0);
    // The log must hold a request with an open-ended range starting at the recorded offset, for
    // example "bytes=65536-" for offset 65536.
    EXPECT_NE(store().requests().find("\"range\":\"bytes=" + std::to_string(record.resumes[0].first) + "-\""),
              std::string::npos);
}

// HTTP error statuses are not transport errors. A 404, 410 or 500 completes with no error, the
// status is readable from the response, and the fault's body is delivered as content, to both
// download and data tasks.
TEST_F(URLSessionTest, HTTPStatusesReachTheCallerWithTheResponse) {
    const std::string path = serve("the real thing");
    for (int status : {404, 410, 500}) {
        SCOPED_TRACE(status);
        // times 2, one response for the download task and one for the data task.
        fault(path, R"("kind": "status", "status": )" + std::to_string(status) + R"(, "times": 2)");
        auto session = makeSession();
        auto download = session->downloadTaskWithURL(store().url(path));
        download->resume();
        const auto record = delegate->waitForCompletion(download);
        EXPECT_EQ(record.error, nullptr);
        ASSERT_TRUE(download->response());
        EXPECT_EQ(download->response()->statusCode(), status);
        // The store's fault body for a status fault is the status number followed by " (fault)"
        // and a newline.
        EXPECT_EQ(record.content, std::to_string(status) + " (fault)\n");

        DispatchSemaphore done;
        auto data = session->dataTaskWithURL(store().url(path), [&](const Data& body, const Ref<HTTPURLResponse>& response,
                                                                   const Ref<Error>& error) {
            EXPECT_EQ(error, nullptr);
            EXPECT_TRUE(response && response->statusCode() == status);
            EXPECT_EQ(body.stringView(), std::to_string(status) + " (fault)\n");
            done.signal();
        });
        data->resume();
        EXPECT_TRUE(done.wait(dispatchTimeAfter(std::chrono::seconds(60))));
        // After the handler, the delegate too records the data task's completion without an error.
        EXPECT_EQ(delegate->waitForCompletion(data).error, nullptr);
    }
}

// A server whose certificate is not from a trusted authority is refused with
// ServerCertificateUntrusted. This holds both when only another authority's CA file was added and
// when none was. The underlying error comes from the transfer layer, under the domain "pf.curl".
TEST_F(URLSessionTest, UntrustedCertificatesFail) {
    const std::string path = serve("secret");
    test::StoreProcess other;  // a second store, with a certificate authority of its own
    URLSessionConfiguration wrongAuthority;
    wrongAuthority.additionalCertificateAuthorityFiles = {other.caFile()};
    // A default-constructed configuration names no extra CA file, so only the system's authorities
    // apply.
    URLSessionConfiguration systemOnly;
    for (const auto& configuration : {wrongAuthority, systemOnly}) {
        auto task = makeSession(configuration)->downloadTaskWithURL(store().url(path));
        task->resume();
        const auto record = delegate->waitForCompletion(task);
        EXPECT_TRUE(isURLError(record.error, URLErrorCode::ServerCertificateUntrusted))
            << (record.error ? record.error->description() : "no error");
        EXPECT_FALSE(record.finished);
        ASSERT_TRUE(record.error && record.error->underlyingError());
        EXPECT_EQ(record.error->underlyingError()->domain(), "pf.curl");
    }
}

// The request time-out bounds silence, not the whole transfer. A stall fails with TimedOut, with
// resume data if bytes arrived; a slow but steady transfer succeeds; a request's own time-out
// overrides the session's.
TEST_F(URLSessionTest, TimeOutsAreIdleTimeOuts) {
    const std::string content = test::randomBytes(600000, 8);
    const std::string path = serve(content);

    // Silent after some bytes: -1001, with resume data for what arrived.
    fault(path, R"("kind": "stall", "afterBytes": 200000, "duration": 20000, "times": 1)");
    // A 1-second time-out, used for the first three tasks.
    auto session = makeSession(trustingStore(1));
    auto stalled = session->downloadTaskWithURL(store().url(path));
    stalled->resume();
    auto record = delegate->waitForCompletion(stalled);
    EXPECT_TRUE(isURLError(record.error, URLErrorCode::TimedOut)) << record.error->description();
    const auto resume = ResumeData::decode(resumeDataOfError(record.error));
    ASSERT_TRUE(resume);
    // The resume data covers exactly the 200,000 bytes that arrived before the stall.
    EXPECT_EQ(resume->bytesReceived, 200000);

    // Silent from the start: -1001 and nothing to resume.
    fault(path, R"("kind": "stall", "beforeHeaders": true, "duration": 20000, "times": 1)");
    auto silent = session->downloadTaskWithURL(store().url(path));
    silent->resume();
    record = delegate->waitForCompletion(silent);
    EXPECT_TRUE(isURLError(record.error, URLErrorCode::TimedOut));
    EXPECT_TRUE(resumeDataOfError(record.error).empty());

    // Slow but never silent for that long: the whole transfer may take far longer.
    const std::string small = test::randomBytes(3000, 9);
    const std::string slowPath = serve(small, ".slow");
    // 3,000 bytes in 100-byte pieces 100 ms apart: 30 pieces over about 3 seconds, longer than the
    // 1-second time-out, but no single gap reaches it.
    fault(slowPath, R"("kind": "drip", "dripBytes": 100, "duration": 100, "times": 1)");
    auto slow = session->downloadTaskWithURL(store().url(slowPath));
    slow->resume();
    record = delegate->waitForCompletion(slow);
    EXPECT_EQ(record.error, nullptr);
    EXPECT_EQ(record.content, small);

    // A request's own time-out wins over the session's.
    fault(path, R"("kind": "stall", "beforeHeaders": true, "duration": 20000, "times": 1)");
    auto patientSession = makeSession(trustingStore(600));
    auto impatient = patientSession->downloadTaskWithRequest(
        URLRequest(store().url(path), URLRequest::CachePolicy::ReloadIgnoringLocalCacheData, 1.0));
    impatient->resume();
    EXPECT_TRUE(isURLError(delegate->waitForCompletion(impatient).error, URLErrorCode::TimedOut));
}

// A response that ends short of its announced length fails with NetworkConnectionLost and keeps
// resume data for what arrived. A port with no listener fails with CannotConnectToHost, and the
// error's user info holds the failing URL.
TEST_F(URLSessionTest, BrokenConnectionsAndRefusedOnes) {
    const std::string content = test::randomBytes(400000, 10);
    const std::string path = serve(content);
    // The server announces more than it sends.
    fault(path, R"("kind": "wrongLength", "lengthDelta": 1000, "times": 1)");
    auto session = makeSession();
    auto task = session->downloadTaskWithURL(store().url(path));
    task->resume();
    auto record = delegate->waitForCompletion(task);
    EXPECT_TRUE(isURLError(record.error, URLErrorCode::NetworkConnectionLost));
    EXPECT_FALSE(resumeDataOfError(record.error).empty());

    // Nothing listens on the port.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe);
    const URL closed = *URL::fromString("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x");
    auto refused = session->downloadTaskWithURL(closed);
    refused->resume();
    record = delegate->waitForCompletion(refused);
    EXPECT_TRUE(isURLError(record.error, URLErrorCode::CannotConnectToHost)) << record.error->description();
    // The failing URL string in the error's user info is the exact absolute string of the
    // requested URL.
    EXPECT_EQ(record.error->userInfo()[URLErrorKey::FailingURLString].stringView(), closed.absoluteString());
}

// A POST to the store's echo route must carry its method, query, headers and 200,000-byte body. A
// request header overrides a session header of the same name, and a header value with a line break
// is never sent as an extra header. The echo's response headers are looked up case-insensitively.
TEST_F(URLSessionTest, DataTasksSendMethodHeadersAndBody) {
    URLSessionConfiguration configuration = trustingStore();
    // X-Both is set here and again on the request below, where the request's value must win.
    configuration.httpAdditionalHeaders = {{"X-Session", "from the configuration"}, {"X-Both", "configuration"}};
    auto session = makeSession(configuration);
    URLRequest request(store().url("/_echo?q=1"));
    request.setHTTPMethod("POST");
    request.setValueForHTTPHeaderField("application/json", "Content-Type");
    // The echo route is called with the store's admin token as a bearer credential.
    request.setValueForHTTPHeaderField("Bearer " + store().adminToken(), "Authorization");
    request.setValueForHTTPHeaderField("request", "X-Both");
    request.setValueForHTTPHeaderField("bad\r\nInjected: yes", "X-Refused");  // refused: line break
    const std::string body = R"({"event": "install", "bytes": ")" + std::string(200000, 'x') + "\"}";
    request.setHTTPBody(Data::fromString(body));

    Data received;
    Ref<HTTPURLResponse> response;
    DispatchSemaphore done;
    auto task = session->dataTaskWithRequest(request, [&](const Data& data, const Ref<HTTPURLResponse>& r, const Ref<Error>& error) {
        EXPECT_EQ(error, nullptr);
        received = data;
        response = r;
        done.signal();
    });
    task->resume();
    ASSERT_TRUE(done.wait(dispatchTimeAfter(std::chrono::seconds(60))));
    const std::string echo(received.stringView());
    EXPECT_NE(echo.find(R"("method":"POST")"), std::string::npos) << echo.substr(0, 300);
    EXPECT_NE(echo.find(R"("content-type":"application/json")"), std::string::npos);
    EXPECT_NE(echo.find(R"("x-session":"from the configuration")"), std::string::npos);
    EXPECT_NE(echo.find(R"("x-both":"request")"), std::string::npos);
    // Header names are compared lowercased in the echo, as with "content-type" above, so this
    // finds any smuggled Injected header.
    EXPECT_EQ(echo.find("injected"), std::string::npos);
    EXPECT_NE(echo.find(R"("q":"1")"), std::string::npos);
    EXPECT_NE(echo.find(std::string(200000, 'x')), std::string::npos);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode(), 200);
    EXPECT_EQ(response->mimeType(), "application/json");
    // The lookup name is deliberately mixed case; the field is still found.
    EXPECT_EQ(*response->valueForHTTPHeaderField("content-TYPE"), "application/json");
    // Bytes sent counts the request body only, not the headers.
    EXPECT_EQ(task->countOfBytesSent(), static_cast<std::int64_t>(body.size()));
}

// A suspended data task is not idle: holding it suspended longer than the session's time-out does
// not fail it, and after resuming it delivers the whole body.
TEST_F(URLSessionTest, SuspendedDataTasksHoldTheirPlace) {
    const std::string content = test::randomBytes(20000, 12);
    const std::string path = serve(content);
    // Two seconds of dripping: the suspension lands long before the end.
    fault(path, R"("kind": "drip", "dripBytes": 1000, "duration": 100, "times": 1)");
    // A 2-second idle time-out, shorter than the 3-second wait while suspended below.
    auto session = makeSession(trustingStore(2));
    Data received;
    DispatchSemaphore done;
    auto task = session->dataTaskWithURL(store().url(path), [&](const Data& body, const Ref<HTTPURLResponse>&,
                                                                const Ref<Error>& error) {
        EXPECT_EQ(error, nullptr);
        received = body;
        done.signal();
    });
    task->resume();
    while (task->countOfBytesReceived() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    task->suspend();
    // Held longer than the idle time-out: a suspended task is not idle.
    EXPECT_FALSE(done.wait(dispatchTimeAfter(std::chrono::seconds(3))));
    EXPECT_EQ(task->state(), URLSessionTask::State::Suspended);
    task->resume();
    ASSERT_TRUE(done.wait(dispatchTimeAfter(std::chrono::seconds(60))));
    EXPECT_EQ(received.stringView(), content);
}

// finishTasksAndInvalidate lets a running task finish before the session reports invalidation,
// empties its task list and releases its delegate. invalidateAndCancel cancels both a running and
// a never-started task and reports invalidation exactly once.
TEST_F(URLSessionTest, InvalidationWaitsForTasksOrCancelsThem) {
    const std::string content = test::randomBytes(500000, 11);
    const std::string path = serve(content);
    auto session = makeSession();
    auto task = session->downloadTaskWithURL(store().url(path));
    task->resume();
    session->finishTasksAndInvalidate();
    EXPECT_EQ(delegate->waitForCompletion(task).error, nullptr);
    EXPECT_TRUE(delegate->waitForInvalidation());
    EXPECT_TRUE(session->allTasks().empty());
    // After invalidation the session no longer holds the delegate, so it returns null.
    EXPECT_EQ(session->delegate(), nullptr);  // let go after invalidation

    // 500,000 bytes in 1,000-byte pieces 50 ms apart would take about 25 seconds, so the cancel
    // finds the transfer still running.
    fault(path, R"("kind": "drip", "dripBytes": 1000, "duration": 50, "times": 1)");
    auto other = std::make_shared<RecordingDelegate>();
    auto cancelled = URLSession::make(trustingStore(), other);
    auto running = cancelled->downloadTaskWithURL(store().url(path));
    // Never resumed: invalidateAndCancel must still complete it with Cancelled.
    auto waiting = cancelled->downloadTaskWithURL(store().url(path));
    running->resume();
    cancelled->invalidateAndCancel();
    EXPECT_TRUE(isURLError(other->waitForCompletion(running).error, URLErrorCode::Cancelled));
    EXPECT_TRUE(isURLError(other->waitForCompletion(waiting).error, URLErrorCode::Cancelled));
    EXPECT_TRUE(other->waitForInvalidation());
    EXPECT_EQ(other->invalidations(), 1);
}

// Eight downloads run at once in one session, and each must end with its own content. The sizes
// 200,000 + i * 1000 and seeds 100 + i keep every body distinct.
TEST_F(URLSessionTest, ManyConcurrentDownloadsInOneSession) {
    std::vector<std::string> contents;
    std::vector<Ref<DownloadTask>> tasks;
    auto session = makeSession();
    for (int i = 0; i < 8; ++i) {
        contents.push_back(test::randomBytes(200000 + i * 1000, 100 + i));
        // The suffixes ".0" to ".7" give each file its own path; with one shared suffix, each
        // serve() would overwrite the last.
        tasks.push_back(session->downloadTaskWithURL(store().url(serve(contents.back(), "." + std::to_string(i)))));
    }
    // All eight are started before any wait, so their transfers overlap.
    for (auto& task : tasks) task->resume();
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const auto record = delegate->waitForCompletion(tasks[i]);
        EXPECT_EQ(record.error, nullptr);
        EXPECT_TRUE(record.content == contents[i]) << i;
    }
}

}  // namespace
}  // namespace pf
