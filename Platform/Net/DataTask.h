#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "Platform/Foundation/Data.h"
#include "Platform/Net/URLSessionTask.h"

namespace pf {

// The body, the final response (null when none arrived) and the failure (null on
// success; HTTP error statuses are not failures).
using DataTaskCompletion =
    std::function<void(const Data& body, const Ref<HTTPURLResponse>& response, const Ref<Error>& error)>;

// A task that loads a response body into memory: any method, header fields and body.
// The completion handler, when there is one, runs on the delegate queue right before the
// delegate's taskDidCompleteWithError. Suspending holds the transfer where it is.
// The body is held to a maximum size (the configuration's, or the task's own): a response
// that announces or delivers more, counted after any content decoding, fails with
// DataLengthExceedsMaximum.
// Thread rule: thread-safe, like every task.
class DataTask : public URLSessionTask {
    PF_DECLARE_CLASS(DataTask)

public:
    std::int64_t maximumBodySize() const { return maximumBodySize_.load(std::memory_order_relaxed); }
    // Takes effect when the task starts (set it before the first resume()).
    void setMaximumBodySize(std::int64_t bytes) { maximumBodySize_.store(bytes, std::memory_order_relaxed); }

private:
    friend class URLSession;
    friend class URLTransfer;
    DataTask(Ref<URLSession> session, std::uint64_t identifier, URLRequest request, DataTaskCompletion completion);

    DataTaskCompletion completion_;
    std::atomic<std::int64_t> maximumBodySize_;
};

}  // namespace pf
