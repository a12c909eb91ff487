/*
 * Serves one management service: it listens on the service name, grants each client report streams
 * that connect back to the client's report listener, and passes incoming requests to the delegate,
 * sending their reports over the stream. Each client connection gets its own exported object,
 * which routes stream requests and requests to the adaptor. Streams are keyed by random UUID and
 * tied to the client connection they were asked for on. Requests that carry an identity are
 * remembered while they run and after the service answers them, so a resend joins the run or gets
 * the stored answer. Remembered answers are bounded by count, age and bytes.
 */
#include "SpecificTools/Interprocess/AFXRegularInterprocessServerAdaptor.h"

#include <atomic>

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/IPC/IPCError.h"
#include "Platform/IPC/Listener.h"
#include "Platform/IPC/ScratchFrameBuffer.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "SpecificTools/Interprocess/AFXInterprocessModel.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"
#include "Toolkit/FoundationExtensions/KTLog.h"
#include "Toolkit/Helpers/ValueOrError/KTValueOrErrorObject.h"

PF_DEFINE_CLASS(AFXRegularInterprocessServerAdaptor, pf::Object)

namespace {

// Answers a client remembers at most; the oldest are forgotten first.
constexpr std::size_t kMaxRememberedAnswers = 4096;
// What an entry of the memory costs besides its answer's bytes (map node, identity, order).
constexpr std::size_t kRememberedEntryOverhead = 128;

// Every answer has the same three-element shape: the value or error, the number of reports sent,
// and the stream they went on (an empty value when there is none).
pf::Array answerWith(const pf::Ref<pf::Object>& valueOrError, std::size_t reportCount,
                     const std::optional<pf::UUID>& reportStreamID) {
    return pf::Array{pf::Value(valueOrError), pf::Value(static_cast<std::int64_t>(reportCount)),
                     reportStreamID ? pf::Value(*reportStreamID) : pf::Value()};
}

// The adaptor's own refusals announce zero reports and no stream, so the client waits for no
// reports before taking the error.
pf::Array errorAnswer(const pf::Ref<pf::Error>& error) { return answerWith(KTValueOrErrorObject::withError(error), 0, {}); }

// Compares weak pointers by owning control block, which still works after the connection is gone.
// Against an empty `{}` it is true only for a default-constructed pointer, never for an expired
// one.
bool sameOwner(const std::weak_ptr<pf::Connection>& one,
               const std::weak_ptr<pf::Connection>& other) {
    return !one.owner_before(other) && !other.owner_before(one);
}

// What remembering an answer costs: its archived size, as it travels.
std::size_t rememberedSize(const pf::Array& answer) {
    // The answer is archived the way it travels, so a 1000-byte archive is counted as 1128 bytes
    // against the memory budget.
    pf::ScratchFrameBuffer scratch;
    pf::KeyedArchiver::archive(pf::Value(answer), scratch.bytes());
    return scratch.bytes().size() + kRememberedEntryOverhead;
}

}  // namespace

// The listener is made first; if the name cannot be listened on, the caller gets null and the
// listener's error.
pf::Ref<AFXRegularInterprocessServerAdaptor> AFXRegularInterprocessServerAdaptor::make(
    std::string serviceName, AFXRequestClasses requestClasses,
    std::weak_ptr<AFXRegularInterprocessServerAdaptorDelegate> delegate, AFXInterprocessTimings timings,
    pf::Ref<pf::Error>* error) {
    pf::Ref<pf::Listener> listener = pf::Listener::makeWithServiceName(serviceName, error);
    if (!listener) return nullptr;
    // The adaptor exists before the server so that the server can hold it as a weak delegate and
    // take its request classes.
    pf::Ref<AFXRegularInterprocessServerAdaptor> adaptor(new AFXRegularInterprocessServerAdaptor(
        std::move(serviceName), std::move(requestClasses), std::move(delegate), timings,
        listener->frameBudget()));

    adaptor->interprocessServer_ =
        AFXInterprocessServer::make(std::move(listener), std::weak_ptr<AFXInterprocessServerDelegate>(adaptor),
                                    AFXInterprocessInterfaceWithRequestClasses(adaptor->requestClasses_));
    return adaptor;
}

AFXRegularInterprocessServerAdaptor::AFXRegularInterprocessServerAdaptor(
    std::string serviceName, AFXRequestClasses requestClasses,
    std::weak_ptr<AFXRegularInterprocessServerAdaptorDelegate> delegate,
    AFXInterprocessTimings timings, std::shared_ptr<pf::FrameMemoryBudget> frameBudget)
    : serviceName_(std::move(serviceName)),
      requestClasses_(std::move(requestClasses)),
      delegate_(std::move(delegate)),
      timings_(timings),
      frameBudget_(std::move(frameBudget)),
      internalQueue_(KTBuildInternalDispatchQueue("regular-service-interface-proxy")) {}

// Each stream's loss handler locks the adaptor through a weak pointer, which fails during
// destruction, so the delegate hears of no loss here.
AFXRegularInterprocessServerAdaptor::~AFXRegularInterprocessServerAdaptor() {
    std::lock_guard lock(mutex_);
    for (auto& [streamID, stream] : reportConnectionsByStreamID_)
        stream.reportConnection->invalidate();
}

// Valid only for an adaptor owned through a shared pointer, as `make` creates it.
std::weak_ptr<AFXRegularInterprocessServerAdaptor> AFXRegularInterprocessServerAdaptor::weakSelf() {
    return std::static_pointer_cast<AFXRegularInterprocessServerAdaptor>(shared_from_this());
}

std::shared_ptr<const pf::ExportedObject>
AFXRegularInterprocessServerAdaptor::interprocessServerMakeExportedObject(
    AFXInterprocessServer&, const pf::Ref<pf::Connection>& connection) {
    return makeExportedObject(connection);
}

// Each client connection gets an object of its own, which knows the connection its streams
// belong to.
std::shared_ptr<const pf::ExportedObject> AFXRegularInterprocessServerAdaptor::makeExportedObject(
    std::weak_ptr<pf::Connection> client) {
    const auto self = weakSelf();
    auto exported = std::make_shared<pf::ExportedObject>();
    // Argument 0 is the tier name and argument 1 the client's report endpoint; the stream ID or
    // error comes back as the only element of the reply.
    exported->on(
        std::string(AFXInterprocessMethod::kEstablishReportingStream),
        [self, client](const pf::Array& arguments, pf::Reply reply) {
            const auto adaptor = self.lock();
            if (!adaptor)
                return;  // the client hears NoReply
            adaptor->establishReportingStream(
                *arguments[0].string(), arguments[1].objectAs<pf::Endpoint>(),
                [reply](const pf::Ref<pf::Object>& answer) { reply(pf::Array{pf::Value(answer)}); },
                client);
        });
    // A request carries no client: only streams are tied to the connection.
    exported->on(std::string(AFXInterprocessMethod::kPerformRequest),
                 [self](const pf::Array& arguments, pf::Reply reply) {
                     const auto adaptor = self.lock();
                     if (!adaptor)
                         return;
                     adaptor->performInterprocessRequest(
                         arguments[0].objectAs<AFXInterprocessRequest>(), std::move(reply));
                 });
    return exported;
}

void AFXRegularInterprocessServerAdaptor::interprocessServerDidCloseConnection(
    AFXInterprocessServer&, const pf::Ref<pf::Connection>& connection) {
    // On the internal queue, after any stream the client asked for before it went.
    const auto self = weakSelf();
    // The client is held weakly so that the closure does not keep the closed connection alive; it
    // is still compared by owner.
    internalQueue_->async([self, client = std::weak_ptr<pf::Connection>(connection)] {
        const auto adaptor = self.lock();
        if (!adaptor)
            return;
        // Collected under the lock and invalidated after it is released, so no connection call is
        // made while the lock is held.
        std::vector<pf::Ref<pf::Connection>> orphaned;
        {
            std::lock_guard lock(adaptor->mutex_);
            for (const auto& [streamID, stream] : adaptor->reportConnectionsByStreamID_)
                if (!stream.client.owner_before(client) && !client.owner_before(stream.client))
                    orphaned.push_back(stream.reportConnection);
        }
        // Each one's loss handler removes its stream and tells the delegate.
        for (const pf::Ref<pf::Connection>& reportConnection : orphaned)
            reportConnection->invalidate();
    });
}

// The stream is not erased here. Its loss handler removes it on the internal queue, so
// `streamCount` and lookups still see it until that runs.
void AFXRegularInterprocessServerAdaptor::closeReportStream(const pf::UUID& streamID) {
    pf::Ref<pf::Connection> reportConnection;
    {
        std::lock_guard lock(mutex_);
        if (const auto stream = reportConnectionsByStreamID_.find(streamID);
            stream != reportConnectionsByStreamID_.end())
            reportConnection = stream->second.reportConnection;
    }
    if (reportConnection)
        reportConnection->invalidate();
}

// Valid only for an adaptor made by `make`, which sets the server.
const pf::Ref<pf::Listener>& AFXRegularInterprocessServerAdaptor::listener() const { return interprocessServer_->xpcListener(); }

std::size_t AFXRegularInterprocessServerAdaptor::streamCount() {
    std::lock_guard lock(mutex_);
    return reportConnectionsByStreamID_.size();
}

// --- Report streams ------------------------------------------------------------------------

void AFXRegularInterprocessServerAdaptor::establishReportingStream(
    const std::string& tierName, const pf::Ref<pf::Endpoint>& endpoint,
    std::function<void(const pf::Ref<pf::Object>&)> callback,
    std::weak_ptr<pf::Connection> client) {
    KT_LOG_INFO("Establishing reporting stream with %@", tierName);
    // A client may ask for many streams: they read on the shared event loop, not a thread each,
    // and what arrives on them unfinished counts against the service listener's budget.
    pf::Connection::Options options;
    // A reader thread per stream is avoided: the stream reads on the shared event loop and its
    // unfinished frames count against the listener's budget.
    options.mayUseReaderThread = false;
    options.frameBudget = frameBudget_;
    const pf::Ref<pf::Connection> connection = pf::Connection::makeWithEndpoint(endpoint, options);
    connection->setRemoteInterface(AFXReportsStreamInterfaceWithRequestClasses(requestClasses_));
    // The stream's identity is a fresh random UUID; the client names it in its requests and later
    // hears it in answers.
    const pf::UUID streamID = pf::UUID::random();
    {
        // Counted and recorded at once, so that requests racing in cannot pass the cap.
        std::lock_guard lock(mutex_);
        std::size_t clientStreams = 0;
        // A call with no client skips the count, so only a limit of zero refuses it. Example: with
        // a limit of 4, a client already holding 4 streams is refused.
        if (!sameOwner(client, {})) {
            for (const auto& [id, stream] : reportConnectionsByStreamID_)
                if (sameOwner(stream.client, client))
                    ++clientStreams;
        }
        if (clientStreams >= timings_.reportStreamsPerConnection) {
            KT_LOG_WARN("Refused a report stream: the client holds %lu already", clientStreams);
            callback(KTValueOrErrorObject::withError(pf::ipcError(
                pf::IPCErrorCode::TooManyConnections,
                "The client holds as many report streams as it may; close one first.")));
            return;
        }
        // Recorded before its loss handlers are set, so a loss that comes early always finds the
        // entry to remove.
        reportConnectionsByStreamID_.emplace(streamID, Stream{connection, client});
    }
    const auto self = weakSelf();
    // Shared by interruption and invalidation. If both fire, the second erase finds nothing and
    // returns, so the delegate hears of each stream's loss once.
    const auto lost = [self, streamID] {
        const auto adaptor = self.lock();
        if (!adaptor) return;
        adaptor->internalQueue_->async([adaptor, streamID] {
            {
                std::lock_guard lock(adaptor->mutex_);
                if (adaptor->reportConnectionsByStreamID_.erase(streamID) == 0) return;
            }
            if (const auto delegate = adaptor->delegate_.lock())
                delegate->didLooseConnectionOfRegularInterprocessServerAdaptor(*adaptor, streamID);
        });
    };
    connection->setInterruptionHandler(lost);
    connection->setInvalidationHandler(lost);
    // The delegate hears of the stream before the connection resumes and before the client
    // receives the ID, on the same queue that carries loss events.
    internalQueue_->async([self, connection, streamID, callback = std::move(callback)] {
        const auto adaptor = self.lock();
        if (!adaptor)
            return;
        if (const auto delegate = adaptor->delegate_.lock())
            delegate->didEstablishConnectionOfRegularInterprocessServerAdaptor(*adaptor, streamID);
        connection->resume();
        callback(KTValueOrErrorObject::withValue(pf::Value(streamID)));
    });
}

// --- Requests ------------------------------------------------------------------------------

bool AFXRegularInterprocessServerAdaptor::sendsReports(const AFXInterprocessRequest& request) const {
    // Matched by exact class identity; the first entry wins. A class that is not listed counts as
    // sending no reports.
    for (const AFXRequestClassInfo& info : requestClasses_)
        if (info.requestClass == &request.objectClass()) return info.reportClass != nullptr;
    return false;
}

void AFXRegularInterprocessServerAdaptor::performInterprocessRequest(const pf::Ref<AFXInterprocessRequest>& request,
                                                                     pf::Reply reply) {
    // Checked before anything is remembered, so an unusable request takes no memory.
    if (!request->serviceID()) {
        reply(errorAnswer(afx_makeErrorOfMissingObjectOfKind("service ID of the request")));
        return;
    }
    const std::optional<pf::UUID> requestID = request->requestID();
    // Without an identity a resend cannot be recognised, so the request just runs and nothing is
    // remembered.
    if (!requestID) {
        run(request, [reply](pf::Array answer, bool) { reply(std::move(answer)); });
        return;
    }
    std::optional<pf::Array> givenAnswer;
    pf::Reply displaced;  // answered (NoReply) once the lock is released
    bool remembered = true;
    {
        std::lock_guard lock(mutex_);
        if (const auto known = requests_.find(*requestID); known != requests_.end()) {
            // A resend: join the run, or get the answer it gave.
            if (!known->second.answered) {
                std::vector<pf::Reply>& waiting = known->second.replies;
                // The number of resends waiting is capped. Example: with a limit of 3 and three
                // waiting, the oldest is moved to `displaced` and the new one appended; with an
                // empty list nothing is displaced.
                if (!waiting.empty() && waiting.size() >= timings_.resendsWaitingPerRequest) {
                    displaced = std::move(waiting.front());
                    waiting.erase(waiting.begin());
                }
                waiting.push_back(std::move(reply));
                return;
            }
            givenAnswer = known->second.answer;
        } else if (requestsInProgress_ < timings_.requestsInProgressMemory) {
            requests_[*requestID].replies.push_back(reply);
            ++requestsInProgress_;
        } else {
            // Past that limit the request runs unrecorded, so a resend of it is not recognised and
            // runs again.
            remembered = false;
        }
    }
    // The stored answer goes out after the lock is released.
    if (givenAnswer) {
        reply(std::move(*givenAnswer));
        return;
    }
    if (!remembered) {
        run(request, [reply](pf::Array answer, bool) { reply(std::move(answer)); });
        return;
    }
    const auto self = weakSelf();
    // Holds only the identity and a weak adaptor; every waiting reply, including this one, is
    // answered from the entry.
    run(request, [self, requestID = *requestID](pf::Array answer, bool byService) {
        if (const auto adaptor = self.lock())
            adaptor->answer(requestID, std::move(answer), byService);
    });
}

void AFXRegularInterprocessServerAdaptor::run(const pf::Ref<AFXInterprocessRequest>& request,
                                              const Answer& answer) {
    // With no delegate the adaptor answers itself (`byService` false), so the answer is not
    // remembered and a resend runs again.
    const auto delegate = delegate_.lock();
    if (!delegate) {
        answer(errorAnswer(afx_makeErrorOfMissingServiceNamed(
                   "delegate as AFXInterprocessServerDelegate", "performing request")),
               false);
        return;
    }
    // Builds the service's response handler once the report count and stream are known; answers
    // made through it are marked as the service's.
    const auto respond = [answer](std::size_t reportCount, std::optional<pf::UUID> streamID) {
        return [answer, reportCount, streamID](const AFXInterprocessRequest::Result& result) {
            answer(answerWith(result.hasValue()
                                  ? KTValueOrErrorObject::withValue(pf::Value(result.value()))
                                  : KTValueOrErrorObject::withError(result.error()),
                              reportCount, streamID),
                   true);
        };
    };
    const std::optional<pf::UUID> streamID = request->reportStreamID();
    const std::optional<pf::UUID> sessionID = request->reportSessionID();
    // Without a stream, a session, or a report class, the delegate gets no report handler and the
    // answer announces 0 reports.
    if (!streamID || !sessionID || !sendsReports(*request)) {
        delegate->regularInterprocessServerAdaptorPerformRequest(*this, request, nullptr,
                                                                 respond(0, std::nullopt));
        return;
    }
    pf::Ref<pf::Connection> connection;
    {
        std::lock_guard lock(mutex_);
        if (const auto stream = reportConnectionsByStreamID_.find(*streamID); stream != reportConnectionsByStreamID_.end())
            connection = stream->second.reportConnection;
    }
    // An unknown stream is refused by the adaptor itself, so a resend made after the client sets
    // up a fresh stream is run.
    if (!connection) {
        answer(errorAnswer(pf::Error::make(std::string(AFXDefaultErrorDomain),
                                           AFXErrorCodeReportStreamNotRegistered)),
               false);
        return;
    }
    // Atomic because the delegate may send reports from any thread. It is read when the response
    // is made, so the answer announces every report sent before it.
    const auto sent = std::make_shared<std::atomic<std::size_t>>(0);
    // A failed delivery is only logged; the report still counts as sent.
    const pf::RemoteProxy proxy = connection->remoteProxy([](pf::Ref<pf::Error> error) {
        KT_LOG_ERROR("Did fail to deliver report with error %@", error);
    });
    // Each report names the single session of its request, built once and shared by every report.
    const pf::Array sessions{pf::Value(*sessionID)};
    const auto reportHandler = [proxy, sessions, sent](const pf::Ref<AFXBaseMutableModelObject>& report) {
        ++*sent;
        proxy.send(AFXInterprocessMethod::kDeliverReport, pf::Array{pf::Value(report), pf::Value(sessions)});
    };
    delegate->regularInterprocessServerAdaptorPerformRequest(
        *this, request, reportHandler,
        [respond, sent, streamID](const AFXInterprocessRequest::Result& result) {
            respond(sent->load(), streamID)(result);
        });
}

void AFXRegularInterprocessServerAdaptor::answer(const pf::UUID& requestID, pf::Array answer,
                                                 bool byService) {
    // Measured outside the lock: archiving a large answer takes a while.
    const std::size_t bytes = byService ? rememberedSize(answer) : 0;
    // Only the service's answers that fit the byte budget are kept. Example: a 2 MiB answer under
    // a 1 MiB budget releases its waiters, and then its entry is erased.
    const bool remembered = byService && bytes <= timings_.answeredRequestMemoryBytes;
    std::vector<pf::Reply> replies;
    {
        std::lock_guard lock(mutex_);
        const auto entry = requests_.find(requestID);
        // A missing or already-answered entry has no replies to take, so a second answer for the
        // same identity sends nothing.
        const bool running = entry != requests_.end() && !entry->second.answered;
        if (running) {
            replies.swap(entry->second.replies);
            --requestsInProgress_;
        }
        if (running && !remembered) {
            // A resend of it is judged afresh (and run, once whatever kept the service from it is
            // mended).
            requests_.erase(entry);
        } else if (running) {
            // The entry becomes an answered one: it is stored with its size and timestamp, then
            // the memory is trimmed to its limits.
            entry->second.answered = true;
            entry->second.answer = answer;
            entry->second.bytes = bytes;
            rememberedBytes_ += bytes;
            answeredOrder_.emplace_back(pf::dispatchTimeNow(), requestID);
            forgetOldAnswers();
        }
    }
    // Every waiter gets its own copy, sent after the lock is released.
    for (const pf::Reply& reply : replies) reply(answer);
}

void AFXRegularInterprocessServerAdaptor::forgetOldAnswers() {
    // Called with the lock held. Oldest first, entries go while any bound is exceeded. Example: a
    // 4097th answer evicts the oldest one, whatever its age.
    const pf::DispatchTime now = pf::dispatchTimeNow();
    while (!answeredOrder_.empty() &&
           (answeredOrder_.size() > kMaxRememberedAnswers ||
            rememberedBytes_ > timings_.answeredRequestMemoryBytes ||
            now - answeredOrder_.front().first > timings_.answeredRequestMemory)) {
        if (const auto oldest = requests_.find(answeredOrder_.front().second);
            oldest != requests_.end()) {
            rememberedBytes_ -= oldest->second.bytes;
            requests_.erase(oldest);
        }
        answeredOrder_.pop_front();
    }
}

void AFXRegularInterprocessServerAdaptor::performRequest(const pf::Ref<AFXInterprocessRequest>& request,
                                                         AFXInterprocessRequest::ReportHandler reportHandler,
                                                         AFXInterprocessRequest::ResponseHandler responseHandler) {
    // A local request bypasses the identity memory and streams; the handlers go straight to the
    // delegate.
    if (const auto delegate = delegate_.lock()) {
        delegate->regularInterprocessServerAdaptorPerformRequest(*this, request, std::move(reportHandler),
                                                                 std::move(responseHandler));
    } else {
        responseHandler(afx_makeErrorOfMissingServiceNamed("delegate as AFXInterprocessServerDelegate", "performing request"));
    }
}

// --- Termination -------------------------------------------------------------------------

void AFXRegularInterprocessServerAdaptor::prepareForTermination(std::function<void(bool)> callback) {
    const auto self = weakSelf();
    internalQueue_->async([self, callback = std::move(callback)] {
        const auto adaptor = self.lock();
        // Only clients with an open stream are asked. With no adaptor or no streams, the answer is
        // consent at once, so the adaptor is not used below.
        std::vector<pf::Ref<pf::Connection>> clients;
        if (adaptor) {
            std::lock_guard lock(adaptor->mutex_);
            for (const auto& [streamID, stream] : adaptor->reportConnectionsByStreamID_)
                clients.push_back(stream.reportConnection);
        }
        if (clients.empty()) {
            callback(true);
            return;
        }
        // Touched only on the internal queue, which runs one block at a time, so the tally needs
        // no lock.
        struct Tally {
            std::size_t remaining;
            std::size_t refusals = 0;
            std::function<void(bool)> callback;
        };
        const auto tally = std::make_shared<Tally>(Tally{clients.size(), 0, callback});
        const pf::DispatchQueueRef queue = adaptor->internalQueue_;
        const auto count = [queue, tally](bool agreed) {
            queue->async([tally, agreed] {
                if (!agreed) ++tally->refusals;
                // The callback runs once, after the last client's answer: true only if none
                // refused. Example: three clients with one refusal give false.
                if (--tally->remaining == 0) tally->callback(tally->refusals == 0);
            });
        };
        for (const pf::Ref<pf::Connection>& connection : clients) {
            // Each client answers once: its reply, or its error (consent) — a time-out included.
            const pf::RemoteProxy proxy =
                connection->remoteProxy([count](pf::Ref<pf::Error>) { count(true); }).withTimeout(adaptor->timings_.terminationQuestionLimit);
            // A reply that is empty or not true counts as a refusal.
            proxy.call(AFXInterprocessMethod::kPrepareForTermination, pf::Array{},
                       [count](pf::Array reply) { count(reply.size() > 0 && reply[0].boolValue()); });
        }
    });
}
