#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Net/HTTPURLResponse.h"
#include "Platform/Net/URLRequest.h"

namespace pf {

class URLSession;

// One load of a session (see DownloadTask and DataTask). A task is created suspended;
// resume() starts it (or carries on after suspend()), cancel() ends it with error -999.
// A task keeps its session alive until it has completed.
//
// Thread rule: thread-safe; every member may be called from any thread. The state moves
// at once with resume/suspend/cancel; the network thread of the session applies the
// change shortly after, and the task becomes Completed on the delegate queue right
// before taskDidCompleteWithError.
class URLSessionTask : public Object {
    PF_DECLARE_CLASS(URLSessionTask)

public:
    enum class State { Running = 0, Suspended = 1, Canceling = 2, Completed = 3 };
    enum class Kind { Data, Download };

    // Unique in the process.
    std::uint64_t taskIdentifier() const { return identifier_; }
    Kind kind() const { return kind_; }
    State state() const;
    const URLRequest& originalRequest() const { return originalRequest_; }
    // The final response once its header fields arrived, else null.
    Ref<HTTPURLResponse> response() const;
    // Set once completed with a failure.
    Ref<Error> error() const;
    // Body bytes so far (for downloads: the size of the file so far, a resumed download's
    // earlier bytes included) and the total expected, or -1 when unknown.
    std::int64_t countOfBytesReceived() const { return received_.load(std::memory_order_relaxed); }
    std::int64_t countOfBytesExpectedToReceive() const { return expected_.load(std::memory_order_relaxed); }
    std::int64_t countOfBytesSent() const { return sent_.load(std::memory_order_relaxed); }
    std::string taskDescription() const;
    void setTaskDescription(std::string description);
    const Ref<URLSession>& session() const { return session_; }

    void resume();
    void suspend();
    void cancel();

    std::string description() const override;
    ~URLSessionTask() override;

protected:
    URLSessionTask(Ref<URLSession> session, std::uint64_t identifier, URLRequest request, Kind kind);

    // Moves Running/Suspended to Canceling; false when the task is past that.
    bool beginCanceling();

private:
    friend class URLTransfer;
    friend class URLSessionEngine;
    friend class URLSession;

    // Network thread: what arrived.
    void setResponse(Ref<HTTPURLResponse> response);
    void setCounts(std::int64_t received, std::int64_t expected);
    void setSent(std::int64_t sent) { sent_.store(sent, std::memory_order_relaxed); }
    // Delegate queue: the end.
    void markCompleted(Ref<Error> error);

    const Ref<URLSession> session_;
    const std::uint64_t identifier_;
    const URLRequest originalRequest_;
    const Kind kind_;

    mutable std::mutex mutex_;
    State state_ = State::Suspended;
    Ref<HTTPURLResponse> response_;
    Ref<Error> error_;
    std::string description_;
    std::atomic<std::int64_t> received_{0};
    std::atomic<std::int64_t> expected_{-1};
    std::atomic<std::int64_t> sent_{0};
    bool networkDone_ = false;  // network thread only: the transfer has ended
};

}  // namespace pf
