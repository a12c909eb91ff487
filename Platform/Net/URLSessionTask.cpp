/*
 * Keeps a task's state, response, error and counts behind one mutex, and hands resume, suspend and
 * cancel to the session's engine. Each of those three first moves the state under the lock and
 * only then posts to the engine, so a repeated or late call returns without posting. The network
 * thread reports arrivals through setResponse and setCounts, and markCompleted, on the delegate
 * queue, makes the state final.
 */
#include "Platform/Net/URLSessionTask.h"

#include "Platform/Net/URLSession.h"
#include "Platform/Net/URLSessionEngine.h"

namespace pf {

PF_DEFINE_CLASS(URLSessionTask, Object, c.abstract();)

URLSessionTask::URLSessionTask(Ref<URLSession> session, std::uint64_t identifier, URLRequest request, Kind kind)
    : session_(std::move(session)), identifier_(identifier), originalRequest_(std::move(request)), kind_(kind) {}

// Only a task that never reached Completed is reported, so the session can drop it from the tasks
// it still counts as uncompleted.
URLSessionTask::~URLSessionTask() {
    // A task dropped before it ever ran can never complete; the session stops waiting for it.
    if (state() != State::Completed) session_->taskWentAway(identifier_);
}

URLSessionTask::State URLSessionTask::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

Ref<HTTPURLResponse> URLSessionTask::response() const {
    std::lock_guard lock(mutex_);
    return response_;
}

Ref<Error> URLSessionTask::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::string URLSessionTask::taskDescription() const {
    std::lock_guard lock(mutex_);
    return description_;
}

void URLSessionTask::setTaskDescription(std::string description) {
    std::lock_guard lock(mutex_);
    description_ = std::move(description);
}

void URLSessionTask::resume() {
    {
        std::lock_guard lock(mutex_);
        // Only a suspended task starts; a second resume, or one after cancel or completion, does
        // nothing.
        if (state_ != State::Suspended) return;
        state_ = State::Running;
    }
    session_->engine().resumeTask(std::static_pointer_cast<URLSessionTask>(shared_from_this()));
}

void URLSessionTask::suspend() {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Running) return;
        state_ = State::Suspended;
    }
    session_->engine().suspendTask(std::static_pointer_cast<URLSessionTask>(shared_from_this()));
}

void URLSessionTask::cancel() {
    // beginCanceling turns away a task already Canceling or Completed, so the engine gets one
    // cancel per task; the null handler asks for no resume data.
    if (!beginCanceling()) return;
    session_->engine().cancelTask(std::static_pointer_cast<URLSessionTask>(shared_from_this()), nullptr);
}

bool URLSessionTask::beginCanceling() {
    std::lock_guard lock(mutex_);
    if (state_ != State::Running && state_ != State::Suspended) return false;
    state_ = State::Canceling;
    return true;
}

void URLSessionTask::setResponse(Ref<HTTPURLResponse> response) {
    std::lock_guard lock(mutex_);
    response_ = std::move(response);
}

void URLSessionTask::setCounts(std::int64_t received, std::int64_t expected) {
    // The two stores are separate and relaxed, so a reader may see a new received count alongside
    // an old expected one.
    received_.store(received, std::memory_order_relaxed);
    expected_.store(expected, std::memory_order_relaxed);
}

void URLSessionTask::markCompleted(Ref<Error> error) {
    std::lock_guard lock(mutex_);
    state_ = State::Completed;
    error_ = std::move(error);
}

std::string URLSessionTask::description() const {
    return Object::description() + " { taskIdentifier: " + std::to_string(identifier_) +
           ", URL: " + originalRequest_.url().absoluteString() + " }";
}

}  // namespace pf
