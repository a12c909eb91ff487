#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Dispatch/DispatchTime.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Net/HTTPURLResponse.h"
#include "Platform/Net/URLRequest.h"

typedef void CURL;
struct curl_slist;

namespace pf {

class URLSessionEngine;
class URLSessionTask;
struct ResumeData;

// The network side of one task, from its first resume until it ends: the libcurl easy
// handle of each attempt, the response being received, and for downloads the file the
// body goes into. A suspended download lets go of its connection and comes back with a
// Range request; a suspended data task is paused in place.
//
// Thread rule: network thread only (the engine's). What the delegate hears is posted to
// the session's delegate queue; once finished() the engine destroys the transfer.
class URLTransfer {
public:
    using ResumeDataHandler = std::function<void(const Data&)>;

    URLTransfer(URLSessionEngine& engine, Ref<URLSessionTask> task);
    ~URLTransfer();
    URLTransfer(const URLTransfer&) = delete;
    URLTransfer& operator=(const URLTransfer&) = delete;

    void start();
    void suspend();
    void resume();
    void cancel(ResumeDataHandler handler);
    // libcurl finished the current attempt with `result` (a CURLcode).
    void curlDone(int result);
    // Fails the transfer once its idle time-out has passed, sends owed progress, and lowers
    // `next` to the moment it wants to be looked at again.
    void tick(DispatchTime now, DispatchTime& next);
    bool finished() const { return finished_; }
    // Ends the transfer after an exception escaped one of its steps (memory ran out, say):
    // the task fails with an error. Never throws.
    void failAfterException(std::exception_ptr exception) noexcept;

    // Ends a task that never ran.
    static void completeUnstarted(const Ref<URLSessionTask>& task, Ref<Error> error, ResumeDataHandler handler);
    static void deliverResumeData(const Ref<URLSessionTask>& task, ResumeDataHandler handler, Data data);

    // libcurl callbacks.
    static std::size_t receiveHeader(char* data, std::size_t size, std::size_t count, void* transfer);
    static std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* transfer);
    static int reportTransferInfo(void* transfer, std::int64_t downloadTotal, std::int64_t downloaded,
                                  std::int64_t uploadTotal, std::int64_t uploaded);
    static int prepareTLSContext(CURL* easy, void* sslContext, void* transfer);

private:
    struct Progress;

    bool isDownload() const;
    bool attach();
    void detach();
    void resetResponse();
    // Stops the transfer from inside a libcurl callback; curlDone() reports `error`.
    bool abortWith(Ref<Error> error);
    bool abortOverBodyLimit();
    bool headerLine(std::string_view line);
    bool headerBlockDone();
    bool body(const char* data, std::size_t size);
    // Download file.
    bool createFile(Ref<Error>* error);
    bool adoptPartialFile(const ResumeData& resume);
    bool flush();
    void truncateFile();
    Data keepOrDiscardFile(bool keepForResume);
    void discardFile();
    // Ends the task: hands the outcome to the delegate queue.
    void complete(Ref<Error> error, ResumeDataHandler handler = nullptr, Data resumeData = {},
                  std::string location = {});
    void fail(int curlResult, const std::string& detail, long osErrno, long verifyResult);
    void timeOut();
    void noteProgress(DispatchTime now, bool force);

    URLSessionEngine& engine_;
    Ref<URLSessionTask> task_;
    URLRequest request_;
    DispatchDuration idleTimeout_;

    CURL* easy_ = nullptr;
    curl_slist* headerList_ = nullptr;
    char errorBuffer_[256] = {};
    bool paused_ = false;       // a data task held in place
    bool suspended_ = false;    // a download without its connection
    bool finished_ = false;
    DispatchTime lastActivity_{};

    // The response being received.
    int status_ = 0;
    HTTPURLResponse::HeaderFields headers_;
    bool responseReady_ = false;
    bool restartRequested_ = false;
    int restarts_ = 0;
    std::size_t headerBytes_ = 0;  // of the response being received
    Ref<Error> abortError_;        // why a callback stopped the transfer

    // Downloads: the file, where the current response's body starts in it, and what the
    // server said about the whole.
    int fd_ = -1;
    std::string path_;
    std::int64_t bytesOnDisk_ = 0;
    std::vector<char> buffer_;
    std::int64_t offset_ = 0;
    std::int64_t attemptOffset_ = 0;  // the range this attempt asked for
    std::int64_t expected_ = -1;
    std::string entityTag_;
    std::string lastModified_;
    bool resumable_ = false;
    int writeErrno_ = 0;

    // Data tasks: the body and how large it may grow.
    std::vector<std::uint8_t> body_;
    std::int64_t bodyLimit_ = -1;
    std::int64_t lastUploaded_ = 0;

    std::shared_ptr<Progress> progress_;
    bool progressOwed_ = false;
    DispatchTime lastProgressPost_{};
};

}  // namespace pf
