#pragma once

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Ref.h"
#include "Platform/Foundation/URL.h"

class AFXDownloaderWorkflow;

// What a downloader tells its delegate. Every operation is optional: the defaults do
// nothing. All of them are called on the downloader's private queue.
class AFXDownloaderDelegate {
public:
    virtual ~AFXDownloaderDelegate() = default;

    // The first bytes of a transfer arrived while the progress was exactly 0.
    virtual void downloaderDidStarted(const pf::Ref<AFXDownloaderWorkflow>& downloader) { (void)downloader; }
    // After every chunk of bytes: the fraction of the transfer (0 while the length is unknown).
    virtual void downloaderDidUpdateDownloadingProgress(const pf::Ref<AFXDownloaderWorkflow>& downloader, double progress) {
        (void)downloader;
        (void)progress;
    }
    // The transfer completed; the archive is at `location` until the unpacking is over.
    virtual void downloaderDidFinishDownloadingToURL(const pf::Ref<AFXDownloaderWorkflow>& downloader, const pf::URL& location) {
        (void)downloader;
        (void)location;
    }
    // The archive was unpacked and the application is at `applicationURL`.
    virtual void downloaderDidFinishUnarchivingToURL(const pf::Ref<AFXDownloaderWorkflow>& downloader,
                                                     const pf::URL& applicationURL) {
        (void)downloader;
        (void)applicationURL;
    }
    // The transfer or the unpacking failed for good; the error may be missing.
    virtual void downloaderDidFailWithError(const pf::Ref<AFXDownloaderWorkflow>& downloader, const pf::Ref<pf::Error>& error) {
        (void)downloader;
        (void)error;
    }

protected:
    AFXDownloaderDelegate() = default;
    AFXDownloaderDelegate(const AFXDownloaderDelegate&) = default;
    AFXDownloaderDelegate& operator=(const AFXDownloaderDelegate&) = default;
};
