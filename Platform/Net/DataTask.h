#pragma once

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
// Thread rule: thread-safe, like every task.
class DataTask : public URLSessionTask {
    PF_DECLARE_CLASS(DataTask)

private:
    friend class URLSession;
    friend class URLTransfer;
    DataTask(Ref<URLSession> session, std::uint64_t identifier, URLRequest request, DataTaskCompletion completion);

    DataTaskCompletion completion_;
};

}  // namespace pf
