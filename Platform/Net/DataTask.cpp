/*
 * Builds a data task on the generic session task, keeping the completion handler and starting the
 * per-task body limit from the session configuration's limit.
 */
#include "Platform/Net/DataTask.h"

#include "Platform/Net/URLSession.h"

namespace pf {

PF_DEFINE_CLASS(DataTask, URLSessionTask)

DataTask::DataTask(Ref<URLSession> session, std::uint64_t identifier, URLRequest request, DataTaskCompletion completion)
    : URLSessionTask(std::move(session), identifier, std::move(request), Kind::Data),
      completion_(std::move(completion)),
      maximumBodySize_(URLSessionTask::session()->configuration().maximumDataTaskBodySize) {}

}  // namespace pf
