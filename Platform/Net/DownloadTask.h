#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "Platform/Foundation/Data.h"
#include "Platform/Net/ResumeData.h"
#include "Platform/Net/URLSessionTask.h"

namespace pf {

// A task that loads a resource into a file (see URLSessionDelegate for the calls it
// makes). Interrupted downloads can go on later, in this process or another, from resume
// data: a failure after bytes arrived carries it in the error's user info
// (URLErrorKey::ResumeData), and cancelByProducingResumeData() hands it over.
// Thread rule: thread-safe, like every task.
class DownloadTask : public URLSessionTask {
    PF_DECLARE_CLASS(DownloadTask)

public:
    // Cancels the task and calls `handler` on the delegate queue with resume data, or with
    // empty data when the download cannot be resumed (no bytes yet, or the server named no
    // validator for them), before the task completes with -999. A task that has already
    // completed or is being cancelled gets empty data.
    void cancelByProducingResumeData(std::function<void(const Data&)> handler);

    // The largest file the task may load, resumed bytes included (-1: no limit). A response
    // that announces more, or sends more, ends the task with DataLengthExceedsMaximum and
    // its file removed. Set it before resume().
    std::int64_t maximumFileSize() const { return maximumFileSize_.load(std::memory_order_relaxed); }
    void setMaximumFileSize(std::int64_t bytes) { maximumFileSize_.store(bytes, std::memory_order_relaxed); }

private:
    friend class URLSession;
    friend class URLTransfer;
    DownloadTask(Ref<URLSession> session, std::uint64_t identifier, URLRequest request);

    // For tasks made from resume data: what it said, or why it could not be read.
    std::optional<ResumeData> resumeFrom_;
    Ref<Error> resumeError_;
    std::atomic<std::int64_t> maximumFileSize_{-1};
};

}  // namespace pf
