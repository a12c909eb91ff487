/*
 * Builds download tasks and cancels them with resume data; the engine performs the real cancel and
 * later calls the handler.
 */
#include "Platform/Net/DownloadTask.h"

#include "Platform/Net/URLSession.h"
#include "Platform/Net/URLSessionEngine.h"

namespace pf {

PF_DEFINE_CLASS(DownloadTask, URLSessionTask)

DownloadTask::DownloadTask(Ref<URLSession> session, std::uint64_t identifier, URLRequest request)
    : URLSessionTask(std::move(session), identifier, std::move(request), Kind::Download) {}

void DownloadTask::cancelByProducingResumeData(std::function<void(const Data&)> handler) {
    // A null handler becomes a no-op, so neither path below needs a check.
    if (!handler) handler = [](const Data&) {};
    // If cancelling cannot begin, the handler still runs asynchronously on the delegate queue,
    // with empty data.
    if (!beginCanceling()) {
        session()->delegateQueue()->async([handler = std::move(handler)] { handler(Data()); });
        return;
    }
    session()->engine().cancelTask(std::static_pointer_cast<URLSessionTask>(shared_from_this()), std::move(handler));
}

}  // namespace pf
