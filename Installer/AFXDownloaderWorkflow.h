#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Installer/AFXDownloaderDelegate.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Net/URLSession.h"

// Fetches the store's desktop client archive over HTTPS, resumes interrupted transfers
// silently, unpacks the archive into the Applications folder with KTUnarchiver and tells
// its delegate about each step. One downloader serves one download attempt: after stop()
// it is finished, and the next attempt uses a new one.
//
// Silent resumption: a transfer that breaks with resume data is resumed from it, at most
// three times in a row without new bytes arriving in between; any arriving chunk starts
// the count again. Cancellation (-999, from stop and suspend) is never reported.
//
// The archive is "/com.quorix.DesktopClient/Quorix.zip" on the download host: the build
// setting QX_DOWNLOAD_HOST (the development store on loopback by default), overridden at
// run time by $QUORIX_DOWNLOAD_HOST. It is unpacked into a temporary folder first; only an
// archive that holds "Quorix.app" as a folder, whose permissions once repaired (no group or
// other write, no set-ID) its signature shows to be the maker's desktop client (identifier
// and team, chained to the anchors the installer carries or the machine's file adds), has
// that one item moved into the machine-wide Applications folder when that is writable,
// else into ~/Applications. Anything else the archive holds is left behind; a client that
// fails the check is a download failure that says so, and leaves nothing. The downloader remembers what it
// moved there, so that a run that fails later can take it away again.
//
// Only the current task is listened to, and only a successful answer counts as the
// archive: an error page neither starts the download nor moves its progress.
//
// Thread rule: thread-safe. The serial private queue ("com.brevik.downloader-workflow.
// internal-queue") runs every session callback, every delegate call and the unpacking;
// its other state is guarded by a lock.
class AFXDownloaderWorkflow : public pf::Object, public pf::URLSessionDelegate {
    PF_DECLARE_CLASS(AFXDownloaderWorkflow)

public:
    static constexpr const char* kArchivePath = "/com.quorix.DesktopClient/Quorix.zip";
    static constexpr const char* kApplicationName = "Quorix.app";
    // The signing identifier the desktop client's signature must carry.
    static constexpr const char* kApplicationIdentifier = "com.quorix.DesktopClient";
    static constexpr double kRequestTimeout = 10;
    static constexpr unsigned kMaximumSilentResumeAttempts = 3;

    // The only way to make one (initWithDelegate:); the delegate is held weakly.
    static pf::Ref<AFXDownloaderWorkflow> makeWithDelegate(const std::shared_ptr<AFXDownloaderDelegate>& delegate);
    ~AFXDownloaderWorkflow() override;

    // "https://host[:port]" without a trailing slash.
    static std::string downloadHost();
    static pf::URL archiveURL();
    static std::string destinationFolder();

    std::shared_ptr<AFXDownloaderDelegate> delegate() const { return delegate_.lock(); }
    double progress() const;
    unsigned silentResumeAttempt() const;
    pf::Data resumeData() const;
    pf::Ref<pf::DownloadTask> task() const;
    // Bytes of the archive received so far and expected in all (0 while unknown).
    std::int64_t bytesReceived() const;
    std::int64_t bytesExpected() const;
    // Where the items this downloader moved into the Applications folder went.
    std::vector<std::string> movedItemPaths() const;
    // Removes the items this downloader moved into the Applications folder.
    void removeMovedItems();
    const pf::Ref<pf::URLSession>& downloadSession() const { return downloadSession_; }
    const pf::DispatchQueueRef& privateQueue() const { return privateQueue_; }

    // Starts a fresh transfer, unless the current one is running.
    void start();
    // Cancels the transfer, keeping its resume data for resume().
    void suspend();
    // Carries on from the resume data, if there is any.
    void resume();
    // Ends the downloader for good: the session is invalidated and its tasks cancelled;
    // nothing more reaches the delegate once the private queue has finished what it runs.
    void stop();
    // Waits until the private queue has finished what it runs now (an unpacking, or the
    // delegate's work in a callback). Does nothing on the private queue itself.
    void waitUntilIdle() const;

    // pf::URLSessionDelegate (private queue)
    void downloadTaskDidWriteData(const pf::Ref<pf::URLSession>& session, const pf::Ref<pf::DownloadTask>& task,
                                  std::int64_t bytesWritten, std::int64_t totalBytesWritten,
                                  std::int64_t totalBytesExpectedToWrite) override;
    void downloadTaskDidFinishDownloadingToURL(const pf::Ref<pf::URLSession>& session, const pf::Ref<pf::DownloadTask>& task,
                                               const pf::URL& location) override;
    void taskDidCompleteWithError(const pf::Ref<pf::URLSession>& session, const pf::Ref<pf::URLSessionTask>& task,
                                  const pf::Ref<pf::Error>& error) override;

private:
    explicit AFXDownloaderWorkflow(const std::shared_ptr<AFXDownloaderDelegate>& delegate);
    pf::Ref<AFXDownloaderWorkflow> self();
    // The delegate, unless the downloader was stopped.
    std::shared_ptr<AFXDownloaderDelegate> liveDelegate() const;
    bool isCurrentTask(const pf::Ref<pf::URLSessionTask>& task) const;
    // Unpacks the archive and moves its items into place when it holds the application:
    // the application's URL, or nullopt with `error` (which may stay null) on failure.
    std::optional<pf::URL> unpackIntoApplications(const pf::URL& archive, pf::Ref<pf::Error>& error);
    // Repairs the unpacked application's permissions and checks its signature; false with
    // the error that tells the user why.
    static bool verifyUnpackedApplication(const std::string& application, pf::Ref<pf::Error>& error);

    const std::weak_ptr<AFXDownloaderDelegate> delegate_;
    const pf::DispatchQueueRef privateQueue_;
    pf::Ref<pf::URLSession> downloadSession_;  // set once, right after creation

    mutable std::mutex mutex_;
    double progress_ = 0;
    unsigned silentResumeAttempt_ = 0;
    pf::Data resumeData_;
    pf::Ref<pf::DownloadTask> task_;
    std::int64_t bytesReceived_ = 0;
    std::int64_t bytesExpected_ = 0;
    std::vector<std::string> movedItemPaths_;
    bool stopped_ = false;
};
