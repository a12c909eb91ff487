/*
 * Tests drive a downloader against the fixture's store server through a Recorder delegate that
 * appends every callback to an event list under its Waiter's mutex. Each test starts a download,
 * waits for the first "unarchived" or "failed" event, then checks the order and content of the
 * events, the server's count of archive requests and the files in applications(). Server faults
 * set per path (cut, drip, answer) produce broken, slow and error transfers, and one test swaps in
 * a local chunked server by overriding the download host variable.
 */
#include "Installer/AFXDownloaderWorkflow.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "Installer/Tests/InstallerTestSupport.h"
#include "Platform/Net/URLError.h"
#include "Platform/System/Bundle.h"

namespace {

using afx::test::Waiter;
namespace fs = std::filesystem;

// Records what a downloader reports.
class Recorder : public AFXDownloaderDelegate {
public:
    // One recorded callback: progress is set only for "progress", url for "downloaded" and
    // "unarchived", error for "failed".
    struct Event {
        std::string name;
        double progress = 0;
        pf::Ref<pf::Error> error;
        std::optional<pf::URL> url;
    };

    void downloaderDidStarted(const pf::Ref<AFXDownloaderWorkflow>&) override { add({"started"}); }
    void downloaderDidUpdateDownloadingProgress(const pf::Ref<AFXDownloaderWorkflow>&, double progress) override {
        add({"progress", progress});
        if (onProgress) onProgress(progress);
    }
    void downloaderDidFinishDownloadingToURL(const pf::Ref<AFXDownloaderWorkflow>&, const pf::URL& url) override {
        add({"downloaded", 0, nullptr, url});
    }
    void downloaderDidFinishUnarchivingToURL(const pf::Ref<AFXDownloaderWorkflow>&, const pf::URL& url) override {
        add({"unarchived", 0, nullptr, url});
    }
    void downloaderDidFailWithError(const pf::Ref<AFXDownloaderWorkflow>&, const pf::Ref<pf::Error>& error) override {
        add({"failed", 0, error});
    }

    bool waitForEnd() {
        // Returns what waitFor returns for the ended flag.
        return waiter.waitFor([this] { return ended_; });
    }
    std::vector<Event> events() {
        // A copy is taken under the waiter's mutex, the one add() holds inside change().
        std::lock_guard lock(waiter.mutex());
        return events_;
    }
    std::vector<Event> named(const std::string& name) {
        std::vector<Event> found;
        for (const auto& event : events()) {
            if (event.name == name) found.push_back(event);
        }
        return found;
    }

    std::function<void(double)> onProgress;  // called on the downloader's queue
    Waiter waiter;

private:
    void add(Event event) {
        waiter.change([&] {
            // Once set, ended_ stays true; "unarchived" and "failed" are the two reports that
            // close a download.
            ended_ = ended_ || event.name == "unarchived" || event.name == "failed";
            events_.push_back(std::move(event));
        });
    }
    std::vector<Event> events_;
    bool ended_ = false;
};

class AFXDownloaderWorkflowTest : public afx::test::StoreTest {
protected:
    pf::Ref<AFXDownloaderWorkflow> makeDownloader() { return AFXDownloaderWorkflow::makeWithDelegate(recorder); }
    // A shared_ptr because the downloader keeps the delegate only weakly: the fixture keeps it
    // alive.
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(AFXDownloaderWorkflowTest, DownloadsUnpacksAndReportsEachStepOnItsQueue) {
    // An old copy with a file the new one lacks: it is replaced as a whole.
    fs::create_directories(applications() + "/Quorix.app/Contents");
    std::ofstream(applications() + "/Quorix.app/Contents/Old") << "old";

    auto downloader = makeDownloader();
    std::atomic<bool> onQueue{true};
    recorder->onProgress = [&](double) {
        // Records whether any progress report ran away from the private queue.
        if (!downloader->privateQueue()->isCurrent()) onQueue = false;
    };
    // The fixture's server is the download host, so the URL is its base plus the archive path.
    EXPECT_EQ(AFXDownloaderWorkflow::archiveURL().absoluteString(), server->baseURL() + "/com.quorix.DesktopClient/Quorix.zip");
    downloader->start();
    ASSERT_TRUE(recorder->waitForEnd());
    downloader->stop();

    const auto events = recorder->events();
    // At least started, one progress, downloaded and unarchived.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front().name, "started");
    // Nothing is reported between the end of the transfer and the end of the unpacking.
    EXPECT_EQ(events[events.size() - 2].name, "downloaded");
    ASSERT_EQ(events.back().name, "unarchived") << (events.back().error ? events.back().error->description() : "");
    EXPECT_EQ(events.back().url->path(), applications() + "/Quorix.app");
    EXPECT_TRUE(onQueue);
    double last = 0;
    for (const auto& event : recorder->named("progress")) {
        EXPECT_GE(event.progress, last);
        last = event.progress;
    }
    // The last chunk brings the received bytes up to the expected length, so the progress is
    // exactly 1.
    EXPECT_DOUBLE_EQ(last, 1.0);
    // Only the first chunk finds progress_ at 0, so started comes once however many chunks follow.
    EXPECT_EQ(recorder->named("started").size(), 1u);
    // The old file is gone, so the earlier copy was replaced as a whole.
    EXPECT_FALSE(fs::exists(applications() + "/Quorix.app/Contents/Old"));
    const auto bundle = pf::Bundle::bundleWithPath(applications() + "/Quorix.app");
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->bundleIdentifier(), "com.quorix.DesktopClient");

    // The request asked for a fresh copy with a short idle time-out.
    const auto request = downloader->task()->originalRequest();
    EXPECT_EQ(request.cachePolicy(), pf::URLRequest::CachePolicy::ReloadIgnoringLocalCacheData);
    EXPECT_EQ(request.timeoutInterval(), 10.0);
}

TEST_F(AFXDownloaderWorkflowTest, ThreeStalledResumptionsAreSilentAndTheFourthCutIsReported) {
    // The first transfer breaks after some bytes; every later one breaks before any.
    server->setFault(afx::test::kArchivePath, store::StoreFault::cut(200000));
    std::atomic<bool> switched{false};
    recorder->onProgress = [&](double) {
        // exchange switches the fault on the first progress report only, so each later resumption
        // brings no bytes and the count never resets.
        if (!switched.exchange(true)) server->setFault(afx::test::kArchivePath, store::StoreFault::cut(0));
    };
    auto downloader = makeDownloader();
    downloader->start();
    ASSERT_TRUE(recorder->waitForEnd());
    const auto failures = recorder->named("failed");
    ASSERT_EQ(failures.size(), 1u);
    ASSERT_TRUE(failures[0].error);
    EXPECT_EQ(failures[0].error->domain(), pf::kURLErrorDomain);
    EXPECT_FALSE(pf::resumeDataOfError(failures[0].error).empty());
    // The first break makes the count 1, the two empty ones 2 and 3, and the third empty break,
    // with the count at 3, is reported.
    EXPECT_EQ(downloader->silentResumeAttempt(), 3u);
    EXPECT_EQ(archiveRequests(), 4u);  // the first transfer and three silent resumptions
    EXPECT_TRUE(recorder->named("unarchived").empty());
    downloader->stop();
}

TEST_F(AFXDownloaderWorkflowTest, CutsAfterNewBytesStartTheCountAgain) {
    // Every transfer breaks, but each brings new bytes: far more than three cuts in a row
    // still end in a complete download.
    const auto size = fs::file_size(archiveFile());
    // Each transfer brings about a sixth of the archive and resets the count, so it takes at least
    // six requests to finish.
    server->setFault(afx::test::kArchivePath, store::StoreFault::cut(size / 6 + 1));
    auto downloader = makeDownloader();
    downloader->start();
    ASSERT_TRUE(recorder->waitForEnd());
    ASSERT_EQ(recorder->events().back().name, "unarchived");
    EXPECT_GE(archiveRequests(), 6u);
    downloader->stop();
}

TEST_F(AFXDownloaderWorkflowTest, StartingTwiceChangesNothingAndCancellationIsNeverReported) {
    // A slow transfer keeps the task running.
    server->setFault(afx::test::kArchivePath, store::StoreFault::drip(65536, std::chrono::milliseconds(20)));
    auto downloader = makeDownloader();
    downloader->start();
    const auto task = downloader->task();
    downloader->start();
    // A second start while the task runs keeps that task.
    EXPECT_EQ(downloader->task(), task);
    ASSERT_TRUE(recorder->waiter.waitFor([&] { return !recorder->named("progress").empty(); }));
    downloader->start();
    EXPECT_EQ(downloader->task(), task);
    EXPECT_EQ(archiveRequests(), 1u);

    // suspend cancels (-999, unreported) and keeps resume data; resume carries on.
    downloader->suspend();
    // The resume data comes back asynchronously through the cancellation's completion, hence the
    // wait.
    ASSERT_TRUE(recorder->waiter.waitFor([&] { return !downloader->resumeData().empty(); }));
    server->clearFaults();
    downloader->resume();
    // resume() builds a new task from the resume data.
    EXPECT_NE(downloader->task(), task);
    ASSERT_TRUE(recorder->waitForEnd());
    EXPECT_EQ(recorder->events().back().name, "unarchived");
    EXPECT_TRUE(recorder->named("failed").empty());

    // stop in the middle of a transfer reports nothing either.
    auto second = std::make_shared<Recorder>();
    server->setFault(afx::test::kArchivePath, store::StoreFault::drip(65536, std::chrono::milliseconds(20)));
    auto stopped = AFXDownloaderWorkflow::makeWithDelegate(second);
    stopped->start();
    ASSERT_TRUE(second->waiter.waitFor([&] { return !second->named("progress").empty(); }));
    stopped->stop();
    // Flushing the queue makes the event count taken next final.
    stopped->waitUntilIdle();
    const auto count = second->events().size();
    // start() returns at its stopped_ check.
    stopped->start();  // a stopped downloader stays stopped
    stopped->waitUntilIdle();
    EXPECT_EQ(second->events().size(), count);
    EXPECT_TRUE(second->named("failed").empty());
}

TEST_F(AFXDownloaderWorkflowTest, ErrorAnswersAndBrokenArchivesAreFailures) {
    server->setFault(afx::test::kArchivePath, store::StoreFault::answer(500));
    auto downloader = makeDownloader();
    downloader->start();
    ASSERT_TRUE(recorder->waitForEnd());
    auto failures = recorder->named("failed");
    ASSERT_EQ(failures.size(), 1u);
    ASSERT_TRUE(failures[0].error);
    // The error page is turned into BadServerResponse before any "downloaded" report.
    EXPECT_TRUE(pf::isURLError(failures[0].error, pf::URLErrorCode::BadServerResponse)) << failures[0].error->description();
    EXPECT_TRUE(recorder->named("downloaded").empty());
    downloader->stop();

    // An archive without the application fails without an error of its own.
    server->clearFaults();
    afx::test::writeZip(archiveFile(), {{"Other.app/Contents/Info.plist", "<plist/>"}});
    // A stopped downloader cannot start again, so a new recorder and downloader are used.
    recorder = std::make_shared<Recorder>();
    downloader = makeDownloader();
    downloader->start();
    ASSERT_TRUE(recorder->waitForEnd());
    failures = recorder->named("failed");
    ASSERT_EQ(failures.size(), 1u);
    // A missing application sets no error, so the failure carries none.
    EXPECT_FALSE(failures[0].error);
    // The transfer itself succeeded and was reported before the unpacking failed.
    EXPECT_EQ(recorder->named("downloaded").size(), 1u);
    downloader->stop();
}

TEST_F(AFXDownloaderWorkflowTest, ATransferWithoutALengthReportsProgressZero) {
    // The store always names the length; this server streams the same archive in chunks.
    std::ifstream in(archiveFile(), std::ios::binary);
    const auto archive = std::make_shared<std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    httplib::Server chunked;
    chunked.Get(afx::test::kArchivePath, [archive](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/zip", [archive](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= archive->size()) {
                sink.done();
                return true;
            }
            // Each chunk carries at most 100000 bytes.
            const std::size_t count = std::min<std::size_t>(100000, archive->size() - offset);
            return sink.write(archive->data() + offset, count);
        });
    });
    chunked.set_keep_alive_max_count(1);  // one request per connection: stopping needs no idle wait
    // Binds a free port on loopback.
    const int port = chunked.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { chunked.listen_after_bind(); });
    while (!chunked.is_running()) std::this_thread::yield();
    // downloadHost() reads the variable at each call, so the new downloader fetches from this
    // plain-HTTP server.
    setVariable("QUORIX_DOWNLOAD_HOST", "http://127.0.0.1:" + std::to_string(port));

    auto downloader = makeDownloader();
    downloader->start();
    const bool ended = recorder->waitForEnd();
    // The server is stopped and its thread joined before the assertion, which could otherwise
    // return with a joinable thread.
    chunked.stop();
    serving.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(recorder->events().back().name, "unarchived");
    const auto progress = recorder->named("progress");
    ASSERT_FALSE(progress.empty());
    // A chunked answer names no length, so every progress report is 0.
    for (const auto& event : progress) EXPECT_EQ(event.progress, 0.0);
    downloader->stop();
}

}  // namespace
