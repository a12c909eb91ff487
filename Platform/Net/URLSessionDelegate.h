#pragma once

#include <cstdint>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Ref.h"
#include "Platform/Foundation/URL.h"

namespace pf {

class URLSession;
class URLSessionTask;
class DownloadTask;

// What a session tells its delegate, always on the session's delegate queue and, for one
// task, in order: downloadTaskDidResumeAtOffset (resumed downloads), downloadTaskDidWriteData
// (repeatedly), downloadTaskDidFinishDownloadingToURL (success only), then
// taskDidCompleteWithError exactly once. Every operation is optional.
//
// Progress reports are coalesced while the delegate queue is busy: `bytesWritten` is what
// arrived since the previous report, `totalBytesWritten` counts from the start of the file
// (a resumed download starts at its offset), and `totalBytesExpectedToWrite` is the whole
// file's size, or -1 when the server did not say.
//
// The file of downloadTaskDidFinishDownloadingToURL is removed when that call returns:
// move or open it there.
class URLSessionDelegate {
public:
    virtual ~URLSessionDelegate() = default;

    virtual void downloadTaskDidResumeAtOffset(const Ref<URLSession>& session, const Ref<DownloadTask>& task,
                                               std::int64_t fileOffset, std::int64_t expectedTotalBytes) {
        (void)session, (void)task, (void)fileOffset, (void)expectedTotalBytes;
    }
    virtual void downloadTaskDidWriteData(const Ref<URLSession>& session, const Ref<DownloadTask>& task,
                                          std::int64_t bytesWritten, std::int64_t totalBytesWritten,
                                          std::int64_t totalBytesExpectedToWrite) {
        (void)session, (void)task, (void)bytesWritten, (void)totalBytesWritten, (void)totalBytesExpectedToWrite;
    }
    virtual void downloadTaskDidFinishDownloadingToURL(const Ref<URLSession>& session, const Ref<DownloadTask>& task,
                                                       const URL& location) {
        (void)session, (void)task, (void)location;
    }
    // Success is a null error; HTTP error statuses are not errors (see the task's response).
    virtual void taskDidCompleteWithError(const Ref<URLSession>& session, const Ref<URLSessionTask>& task,
                                          const Ref<Error>& error) {
        (void)session, (void)task, (void)error;
    }
    // The last call a session makes, after finishTasksAndInvalidate or invalidateAndCancel.
    virtual void sessionDidBecomeInvalidWithError(const Ref<URLSession>& session, const Ref<Error>& error) {
        (void)session, (void)error;
    }
};

}  // namespace pf
