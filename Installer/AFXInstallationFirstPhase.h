#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Installer/AFXDownloaderDelegate.h"
#include "Installer/AFXInstallationRecord.h"

// The first phase of one installation run: downloads and unpacks a fresh desktop client
// (through its own downloader, whose delegate it is), lifts the client's quarantine, starts
// it once with "-silentLaunch" and then hands over to the service phase through `finished`.
// It publishes states 1-3, the downloading and preparation fractions, the downloader and the
// client's URL; a download or bundle failure ends in state 2 with the error.
//
// Thread rule: start() and stop() run on the run's queue. The download's reports, the
// unpacking's end, the quarantine lift and the silent launch run on the downloader's private
// queue; continueWithClientAtURL() may also run on the run's queue (a retry after the
// services failed). cancel() is safe from any thread:
// an atomic flag, checked before every step that publishes, reports or launches, so that a
// cancelled phase does nothing more. stop() cancels and then waits for the downloader's queue,
// so that nothing it was doing outlives the stop; clientURL() is read after that wait or
// after `finished` (on a queue that `finished` hopped to).
class AFXInstallationFirstPhase : public AFXDownloaderDelegate,
                                  public std::enable_shared_from_this<AFXInstallationFirstPhase> {
public:
    // Called with the phase on the queue that ran the silent launch, once the client ran.
    using Finished = std::function<void(const AFXInstallationFirstPhase* phase)>;

    static std::shared_ptr<AFXInstallationFirstPhase> make(
        std::shared_ptr<AFXInstallationRecord> record, Finished finished);
    ~AFXInstallationFirstPhase() override;

    // Makes, publishes and starts the downloader.
    void start();
    // The last steps: open the unpacked client as a bundle, start it silently, then `finished`.
    void continueWithClientAtURL(const pf::URL& url);
    void cancel() { cancelled_ = true; }
    // Cancels, stops the downloader and waits until its queue is idle. Not on that queue.
    void stop();
    // Where this phase put the client (set before its bundle is opened).
    const std::optional<pf::URL>& clientURL() const { return clientURL_; }

    // AFXDownloaderDelegate
    void downloaderDidStarted(const pf::Ref<AFXDownloaderWorkflow>& downloader) override;
    void downloaderDidUpdateDownloadingProgress(const pf::Ref<AFXDownloaderWorkflow>& downloader,
                                                double progress) override;
    void downloaderDidFinishDownloadingToURL(const pf::Ref<AFXDownloaderWorkflow>& downloader,
                                             const pf::URL& location) override;
    void downloaderDidFinishUnarchivingToURL(const pf::Ref<AFXDownloaderWorkflow>& downloader,
                                             const pf::URL& applicationURL) override;
    void downloaderDidFailWithError(const pf::Ref<AFXDownloaderWorkflow>& downloader,
                                    const pf::Ref<pf::Error>& error) override;

private:
    AFXInstallationFirstPhase(std::shared_ptr<AFXInstallationRecord> record, Finished finished);

    bool isCancelled() const { return cancelled_; }
    // Starts the client with "-silentLaunch" and waits until it exits; a process it leaves
    // behind (its agent) may keep running with the client's output streams.
    static void launchSilently(const std::string& executable);

    const std::shared_ptr<AFXInstallationRecord> record_;
    const Finished finished_;
    std::atomic<bool> cancelled_{false};
    pf::Ref<AFXDownloaderWorkflow> downloader_;  // set by start(), before the downloader runs
    std::optional<pf::URL> clientURL_;
};
