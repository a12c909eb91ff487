#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Net/URLSession.h"
#include "Platform/Net/Tests/StoreProcess.h"

namespace pf::test {

// A session delegate that writes down what it hears, checks that every call comes on the
// session's delegate queue and never overlaps another, and lets the test wait for a task
// to complete. The downloaded file is read during the finish call, while it exists.
class RecordingDelegate : public URLSessionDelegate {
public:
    struct Progress {
        std::int64_t written;
        std::int64_t total;
        std::int64_t expected;
    };
    struct TaskRecord {
        std::vector<Progress> progress;
        std::vector<std::pair<std::int64_t, std::int64_t>> resumes;  // offset, expected
        bool finished = false;
        std::string content;   // of the downloaded file
        std::string location;  // its path
        bool completed = false;
        Ref<Error> error;
        URLSessionTask::State stateAtCompletion = URLSessionTask::State::Running;
    };

    // Called on the delegate queue after each progress report is recorded.
    std::function<void(const Ref<DownloadTask>&, const Progress&)> onProgress;

    void downloadTaskDidResumeAtOffset(const Ref<URLSession>& session, const Ref<DownloadTask>& task,
                                       std::int64_t offset, std::int64_t expected) override {
        Call call(*this, session);
        std::lock_guard lock(mutex_);
        tasks_[task->taskIdentifier()].resumes.emplace_back(offset, expected);
    }
    void downloadTaskDidWriteData(const Ref<URLSession>& session, const Ref<DownloadTask>& task, std::int64_t written,
                                  std::int64_t total, std::int64_t expected) override {
        Call call(*this, session);
        const Progress progress{written, total, expected};
        {
            std::lock_guard lock(mutex_);
            tasks_[task->taskIdentifier()].progress.push_back(progress);
        }
        if (onProgress) onProgress(task, progress);
    }
    void downloadTaskDidFinishDownloadingToURL(const Ref<URLSession>& session, const Ref<DownloadTask>& task,
                                               const URL& location) override {
        Call call(*this, session);
        std::string content = readFile(location.path());
        std::lock_guard lock(mutex_);
        TaskRecord& record = tasks_[task->taskIdentifier()];
        record.finished = true;
        record.content = std::move(content);
        record.location = location.path();
    }
    void taskDidCompleteWithError(const Ref<URLSession>& session, const Ref<URLSessionTask>& task,
                                  const Ref<Error>& error) override {
        // The checked call ends before the waiting test can see the completion: what the
        // test does next (another session using this delegate) must not look like an overlap.
        { Call call(*this, session); }
        {
            std::lock_guard lock(mutex_);
            TaskRecord& record = tasks_[task->taskIdentifier()];
            EXPECT_FALSE(record.completed) << "completed twice";
            record.completed = true;
            record.error = error;
            record.stateAtCompletion = task->state();
        }
        changed_.notify_all();
    }
    void sessionDidBecomeInvalidWithError(const Ref<URLSession>& session, const Ref<Error>&) override {
        { Call call(*this, session); }
        {
            std::lock_guard lock(mutex_);
            ++invalidations_;
        }
        changed_.notify_all();
    }

    // Waits (generously: sanitizer builds are slow) for the task to complete.
    TaskRecord waitForCompletion(const Ref<URLSessionTask>& task) {
        std::unique_lock lock(mutex_);
        const bool done = changed_.wait_for(lock, std::chrono::seconds(120),
                                            [&] { return tasks_[task->taskIdentifier()].completed; });
        EXPECT_TRUE(done) << "task " << task->taskIdentifier() << " did not complete";
        return tasks_[task->taskIdentifier()];
    }
    bool waitForInvalidation() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(120), [&] { return invalidations_ > 0; });
    }
    TaskRecord record(const Ref<URLSessionTask>& task) {
        std::lock_guard lock(mutex_);
        return tasks_[task->taskIdentifier()];
    }
    int invalidations() {
        std::lock_guard lock(mutex_);
        return invalidations_;
    }

private:
    // Checks the calling context of one delegate call.
    class Call {
    public:
        Call(RecordingDelegate& owner, const Ref<URLSession>& session) : owner_(owner) {
            EXPECT_TRUE(session->delegateQueue()->isCurrent()) << "delegate call off the delegate queue";
            EXPECT_EQ(owner_.inside_.fetch_add(1), 0) << "overlapping delegate calls";
        }
        ~Call() { owner_.inside_.fetch_sub(1); }

    private:
        RecordingDelegate& owner_;
    };

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint64_t, TaskRecord> tasks_;
    int invalidations_ = 0;
    std::atomic<int> inside_{0};
};

}  // namespace pf::test
