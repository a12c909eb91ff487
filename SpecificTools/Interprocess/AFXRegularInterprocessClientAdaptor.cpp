/*
 * Sends requests to a named service over one connection at a time and routes the reports the
 * service sends back to the callers that asked for them. AFXInterprocessClient makes each
 * connection and calls back here to set it up: the adaptor opens an anonymous listener and asks
 * the service to establish a report stream to it, and the returned stream ID makes the connection
 * current. A request with a report handler gets a session under a random UUID, and reports
 * arriving on the listener's connections run on that session's serial queue. The final answer
 * waits until the announced number of reports has come, the report side ends, or a time limit
 * passes. The connection, stream ID, sessions and report links are shared across threads under
 * mutex_, while set-up outcomes and delegate notices run on internalQueue_.
 */
#include "SpecificTools/Interprocess/AFXRegularInterprocessClientAdaptor.h"

#include <algorithm>
#include <initializer_list>

#include "Platform/IPC/ExportedObject.h"
#include "Platform/IPC/IPCError.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "SpecificTools/Interprocess/AFXInterprocessModel.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"
#include "Toolkit/FoundationExtensions/KTLog.h"
#include "Toolkit/Helpers/ValueOrError/KTValueOrErrorObject.h"

PF_DEFINE_CLASS(AFXRegularInterprocessClientAdaptor, pf::Object)

namespace {

// The action named in every set-up failure error made below.
constexpr std::string_view kEstablishingReportStream = "establishing report stream";

// Used wherever the adaptor is gone or no connection with a stream is at hand, so callers get an
// error rather than nothing.
pf::Ref<pf::Error> connectionLostError() {
    return pf::Error::make(std::string(AFXDefaultErrorDomain), AFXErrorCodeInterprocessConnectionLost);
}

// Null, or an error of another domain or code, gives false; a true result allows one resend on a
// fresh connection and stream.
bool isStreamNotRegistered(const pf::Ref<pf::Error>& error) {
    return error && error->is(AFXDefaultErrorDomain, AFXErrorCodeReportStreamNotRegistered);
}

// A message that was not delivered, or whose connection broke before the answer, may get
// through on a new connection. One the receiver or our own coder refused (a class it does not
// allow, a method it lacks, too large, not codable, an untrusted peer) would only be refused
// again.
bool mayGetThroughAgain(const pf::Ref<pf::Error>& error) {
    using Code = pf::IPCErrorCode;
    // Each listed code is checked in turn and the first match returns true; a null error matches
    // none and ends the request with that error.
    for (const Code code :
         {Code::Interrupted, Code::Invalidated, Code::NoReply, Code::ServiceUnavailable,
          Code::SendBufferFull, Code::TooManyConnections, Code::OutOfResources,
          Code::ProtocolViolation, Code::TimedOut})
        if (pf::isIPCError(error, code))
            return true;
    return false;
}

}  // namespace

// The error out-parameter is unused and the result is never null. The client is made only after
// the adaptor is owned by adaptor, because it takes the adaptor as a weak delegate reference.
pf::Ref<AFXRegularInterprocessClientAdaptor> AFXRegularInterprocessClientAdaptor::make(
    std::string serviceName, std::string tierName, AFXRequestClasses requestClasses,
    std::weak_ptr<AFXRegularInterprocessClientAdaptorDelegate> delegate,
    AFXInterprocessTimings timings, pf::Ref<pf::Error>* /*error*/) {
    pf::Ref<AFXRegularInterprocessClientAdaptor> adaptor(new AFXRegularInterprocessClientAdaptor(
        std::move(serviceName), std::move(tierName), std::move(requestClasses), std::move(delegate), timings));
    adaptor->interprocessClient_ = AFXInterprocessClient::make(
        AFXInterprocessInterfaceWithRequestClasses(adaptor->requestClasses_), adaptor->tierName_,
        std::weak_ptr<AFXInterprocessClientDelegate>(adaptor), timings);
    return adaptor;
}

// interprocessClient_ is left empty here and set by make, so an adaptor is only usable when built
// through make.
AFXRegularInterprocessClientAdaptor::AFXRegularInterprocessClientAdaptor(
    std::string serviceName, std::string tierName, AFXRequestClasses requestClasses,
    std::weak_ptr<AFXRegularInterprocessClientAdaptorDelegate> delegate, AFXInterprocessTimings timings)
    : serviceName_(std::move(serviceName)),
      requestClasses_(std::move(requestClasses)),
      delegate_(std::move(delegate)),
      timings_(timings),
      internalQueue_(KTBuildInternalDispatchQueue("AFXInterprocessClient")),
      tierName_(std::move(tierName)) {}

// State is taken under the lock, and every invalidation happens after it is released, so nothing
// that invalidation runs waits on mutex_ while it is held. Sessions without a held answer are
// dropped with the map.
AFXRegularInterprocessClientAdaptor::~AFXRegularInterprocessClientAdaptor() {
    std::vector<ReportLink> links;
    pf::Ref<pf::Connection> current;
    {
        std::lock_guard lock(mutex_);
        // reportLinks_ is left empty, so a closeReportLink or reportConnectionEnded that runs
        // later finds nothing to act on.
        links.swap(reportLinks_);
        current = std::exchange(xpcConnection_, nullptr);
        // Answers that wait for reports go out: no report comes any more.
        for (auto& [sessionID, session] : sessions_)
            if (session.heldResponse)
                session.queue->async(std::move(session.heldResponse));
    }
    // Set-ups under way and requests waiting for answers end through their connections'
    // errors, and are answered then.
    for (const ReportLink& link : links) {
        // The listener goes first so no new report connection is accepted, then the report
        // connections, then the link's service connection.
        link.listener->invalidate();
        for (const pf::Ref<pf::Connection>& reportConnection : link.reportConnections)
            reportConnection->invalidate();
        link.connection->invalidate();
    }
    // Taken from xpcConnection_ and invalidated whether or not a link also named it.
    if (current)
        current->invalidate();
}

// Callbacks capture this weak reference instead of a strong one, so waiting work does not keep the
// adaptor alive and checks with lock() whether it still exists.
std::weak_ptr<AFXRegularInterprocessClientAdaptor> AFXRegularInterprocessClientAdaptor::weakSelf() {
    return std::static_pointer_cast<AFXRegularInterprocessClientAdaptor>(shared_from_this());
}

// --- Sending requests --------------------------------------------------------------------

void AFXRegularInterprocessClientAdaptor::performRequest(const pf::Ref<AFXInterprocessRequest>& request,
                                                         ReportHandler reportHandler, ResponseHandler responseHandler) {
    // Both parameter checks run before any work is started.
    KT_PARAMETER_ASSERT_TEXT(request && request->requestingTierName(), "request.requestingTierName");
    KT_PARAMETER_ASSERT_TEXT(request->serviceID() != nullptr, "request.serviceID");
    // Without a report handler no session is made; the request is sent with one resend allowed.
    if (!reportHandler) {
        performRequest(request, std::nullopt, true, std::move(responseHandler));
        return;
    }
    // The session is registered before the request goes out, so reports that arrive ahead of the
    // answer find it. makeReportingSession runs the callback at once; if the adaptor is gone by
    // then the caller gets a connection-lost error.
    const auto self = weakSelf();
    makeReportingSession(std::move(reportHandler),
                         [self, request, responseHandler = std::move(responseHandler)](const pf::UUID& sessionID) {
                             if (const auto adaptor = self.lock())
                                 adaptor->performRequest(request, sessionID, true, responseHandler);
                             else
                                 responseHandler(connectionLostError());
                         });
}

// canRetry is true on a first attempt and false on the resend, so a request is sent at most twice.
void AFXRegularInterprocessClientAdaptor::performRequest(const pf::Ref<AFXInterprocessRequest>& request,
                                                         std::optional<pf::UUID> reportSessionID, bool canRetry,
                                                         ResponseHandler responseHandler) {
    const auto self = weakSelf();
    fetchXPCConnection([self, request, reportSessionID, canRetry, responseHandler = std::move(responseHandler)](
                           const pf::Ref<pf::Connection>& connection, std::optional<pf::UUID> streamID,
                           pf::Ref<pf::Error> error) {
        const auto adaptor = self.lock();
        // A fetch error is passed on when there is one; otherwise the caller hears that the
        // connection was lost.
        if (!adaptor) {
            responseHandler(error ? error : connectionLostError());
            return;
        }
        // A missing connection or stream ID counts as a failure even when no error came with it.
        if (error || !connection || !streamID) {
            const pf::Ref<pf::Error> failure = error ? error : connectionLostError();
            // A session's failure goes through answerSession with zero reports, so the session is
            // removed and the answer runs on its serial queue after reports already queued there.
            if (reportSessionID)
                adaptor->answerSession(*reportSessionID, [responseHandler, failure] { responseHandler(failure); }, 0, {});
            else
                responseHandler(failure);
            return;
        }
        adaptor->sendRequest(request, reportSessionID, canRetry, responseHandler, connection, *streamID);
    });
}

void AFXRegularInterprocessClientAdaptor::sendRequest(const pf::Ref<AFXInterprocessRequest>& request,
                                                      std::optional<pf::UUID> reportSessionID, bool canRetry,
                                                      ResponseHandler responseHandler,
                                                      const pf::Ref<pf::Connection>& connection,
                                                      const pf::UUID& streamID) {
    // The session records which stream its request travels on; answerSession later compares this
    // with the stream the reply names before holding the answer. An unknown session ID is ignored.
    if (reportSessionID) {
        std::lock_guard lock(mutex_);
        if (const auto session = sessions_.find(*reportSessionID); session != sessions_.end())
            session->second.streamID = streamID;
    }
    const auto self = weakSelf();
    // Every way the request ends goes through here; a session's answer waits for its reports.
    const auto finish = [self, reportSessionID, responseHandler](const AFXInterprocessRequest::Result& result,
                                                                 std::size_t reportCount,
                                                                 std::optional<pf::UUID> reportStream) {
        const auto adaptor = self.lock();
        if (!reportSessionID || !adaptor) {
            responseHandler(result);
            return;
        }
        adaptor->answerSession(*reportSessionID, [responseHandler, result] { responseHandler(result); }, reportCount,
                               reportStream);
    };
    // Not delivered, or the connection broke before the answer: once more, on a connection
    // made afresh (so a service that is coming back gets the connection's retry delay). A
    // refusal ends the request at once, and the connection stays.
    const auto resendOrFail = [self, request, reportSessionID, canRetry, responseHandler, finish,
                               weakConnection = std::weak_ptr<pf::Connection>(connection)](pf::Ref<pf::Error> error) {
        const auto adaptor = self.lock();
        // Example: a first attempt failing with TimedOut drops the connection and resends with
        // canRetry false; if the resend times out too, it ends here with that error and zero
        // reports.
        if (!adaptor || !canRetry || !(mayGetThroughAgain(error) || isStreamNotRegistered(error))) {
            finish(error, 0, std::nullopt);
            return;
        }
        if (const auto connection = weakConnection.lock()) adaptor->dropConnection(connection);
        adaptor->performRequest(request, reportSessionID, false, responseHandler);
    };
    // The stream and session IDs are written into the request before it is sent.
    request->setReportStreamID(streamID);
    request->setReportSessionID(reportSessionID);
    // The proxy's error handler is resendOrFail, so a transport failure takes the same path as a
    // stream-not-registered reply.
    const pf::RemoteProxy proxy = connection->remoteProxy(resendOrFail);
    proxy.call(AFXInterprocessMethod::kPerformRequest, pf::Array{pf::Value(request)},
               [canRetry, finish, resendOrFail](pf::Array reply) {
                   // The reply holds the value-or-error object, the announced report count and the
                   // report stream UUID in that order; missing parts fall back to null, 0 and
                   // none. A negative count is clamped, so -3 becomes 0.
                   const auto answer = reply.size() > 0 ? reply[0].objectAs<KTValueOrErrorObject>() : nullptr;
                   const std::size_t reportCount =
                       reply.size() > 1 ? static_cast<std::size_t>(std::max<std::int64_t>(0, reply[1].int64Value())) : 0;
                   std::optional<pf::UUID> reportStream;
                   if (reply.size() > 2 && reply[2].uuid()) reportStream = *reply[2].uuid();
                   if (!answer) {
                       finish(afx_makeErrorOfMissingObjectOfKind("interprocess response"), 0, std::nullopt);
                   } else if (!answer->hasValue()) {
                       // Of the service's errors, only stream-not-registered is resent, and only
                       // on a first attempt; any other error ends the request.
                       if (isStreamNotRegistered(answer->error()) && canRetry) {
                           // The service lost our report stream while this connection lived:
                           // start over on a fresh connection and stream.
                           resendOrFail(answer->error());
                       } else {
                           finish(answer->error(), 0, std::nullopt);
                       }
                   } else if (const auto response = answer->value().objectAs<AFXInterprocessResponse>()) {
                       finish(response, reportCount, reportStream);
                   } else {
                       finish(afx_makeErrorOfMissingObjectOfKind("interprocess response"), 0, std::nullopt);
                   }
               });
}

// --- Report sessions --------------------------------------------------------------------

void AFXRegularInterprocessClientAdaptor::makeReportingSession(ReportHandler reportHandler,
                                                               std::function<void(const pf::UUID&)> callback) {
    // Each session gets its own serial queue targeting the global utility queue, so its reports
    // and its final answer run one at a time in the order queued.
    const pf::UUID sessionID = pf::UUID::random();
    Session session;
    session.handler = std::move(reportHandler);
    session.queue = pf::DispatchQueue::makeSerial("AFXInterprocessClient.report-session", pf::DispatchQoS::utility,
                                                  pf::DispatchQueue::global(pf::DispatchQoS::utility));
    {
        std::lock_guard lock(mutex_);
        // Registered under the lock before the callback runs, so deliverReport and answerSession
        // can find the session from then on.
        sessions_.emplace(sessionID, std::move(session));
    }
    callback(sessionID);
}

// Erasing an unknown ID does nothing; a held answer is dropped with its session without being run.
void AFXRegularInterprocessClientAdaptor::removeReportSessionID(const pf::UUID& sessionID) {
    std::lock_guard lock(mutex_);
    sessions_.erase(sessionID);
}

// The answer is held only when the reply named a stream, that stream matches the session's stream,
// the adaptor's current stream and a link whose reports have not ended, and fewer reports have
// come than were announced. Example: 3 announced and 1 delivered holds it with expected 3 until
// deliverReport counts 3. Otherwise the session is removed and the answer is queued.
void AFXRegularInterprocessClientAdaptor::answerSession(const pf::UUID& sessionID, std::function<void()> respond,
                                                        std::size_t reportCount,
                                                        const std::optional<pf::UUID>& reportStreamID) {
    pf::DispatchQueueRef queue;
    {
        std::lock_guard lock(mutex_);
        const auto found = sessions_.find(sessionID);
        if (found != sessions_.end()) {
            Session& session = found->second;
            // When the reply named no stream this may match a link without one, but
            // reportsStillComing is still false because reportStreamID is empty.
            const auto link = std::find_if(
                reportLinks_.begin(), reportLinks_.end(),
                [&](const ReportLink& link) { return link.streamID == reportStreamID; });
            const bool reportsStillComing = reportStreamID && session.streamID == reportStreamID &&
                                            streamID_ == reportStreamID &&
                                            link != reportLinks_.end() && !link->reportsEnded &&
                                            session.delivered < reportCount;
            if (reportsStillComing) {
                session.expected = reportCount;
                session.heldResponse = std::move(respond);
                holdAtMostTheLimit(sessionID);
                return;
            }
            queue = session.queue;
            sessions_.erase(found);
        }
    }
    // A session already answered or removed has no queue, so the answer runs on the global utility
    // queue instead of being lost.
    if (!queue) queue = pf::DispatchQueue::global(pf::DispatchQoS::utility);
    queue->async(std::move(respond));
}

// A service that announces reports it never sends cannot hold an answer for ever.
void AFXRegularInterprocessClientAdaptor::holdAtMostTheLimit(const pf::UUID& sessionID) {
    const auto self = weakSelf();
    // Runs on internalQueue_ after announcedReportsLimit. If the answer went out earlier, the
    // session is gone and the timer does nothing.
    internalQueue_->asyncAfter(pf::dispatchTimeAfter(timings_.announcedReportsLimit), [self,
                                                                                       sessionID] {
        const auto adaptor = self.lock();
        if (!adaptor)
            return;
        std::lock_guard lock(adaptor->mutex_);
        const auto held = adaptor->sessions_.find(sessionID);
        if (held == adaptor->sessions_.end() || !held->second.heldResponse)
            return;
        KT_LOG_WARN("Reports announced for session %@ did not arrive; answering without them", sessionID);
        held->second.queue->async(std::move(held->second.heldResponse));
        adaptor->sessions_.erase(held);
    });
}

// The caller must hold mutex_. Sessions of other streams, and sessions of this stream that hold no
// answer, stay.
void AFXRegularInterprocessClientAdaptor::releaseHeldResponsesLocked(const pf::UUID& streamID) {
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->second.heldResponse && it->second.streamID == streamID) {
            it->second.queue->async(std::move(it->second.heldResponse));
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
}

// Values that are not UUIDs and unknown sessions are skipped, so one report can go to several
// sessions or to none. A report that arrives before answerSession only raises delivered; if that
// already reaches the announced count, answerSession answers at once.
void AFXRegularInterprocessClientAdaptor::deliverReport(const pf::Ref<AFXBaseMutableModelObject>& report,
                                                        const pf::Array& reportSessionIDs) {
    std::lock_guard lock(mutex_);
    for (const pf::Value& value : reportSessionIDs) {
        if (!value.uuid()) continue;
        const auto found = sessions_.find(*value.uuid());
        if (found == sessions_.end()) continue;
        Session& session = found->second;
        ++session.delivered;
        // The handler is copied into the task so it still runs after the session is erased just
        // below.
        session.queue->async([handler = session.handler, report] { handler(report); });
        // The report is queued before the answer on the same serial queue, so the handler sees it
        // first. Example: with 2 expected, the first report leaves delivered at 1; the second
        // makes it 2, queues the answer and erases the session.
        if (session.heldResponse && session.delivered >= session.expected) {
            session.queue->async(std::move(session.heldResponse));
            sessions_.erase(found);
        }
    }
}

// Without a delegate, termination is agreed to.
void AFXRegularInterprocessClientAdaptor::prepareForTermination(std::function<void(bool)> callback) {
    if (const auto delegate = delegate_.lock()) {
        delegate->regularInterprocessClientAdaptorPrepareForTermination(*this, std::move(callback));
    } else {
        callback(true);
    }
}

// --- The connection ----------------------------------------------------------------------

void AFXRegularInterprocessClientAdaptor::fetchXPCConnection(ConnectionAndStreamCallback callback) {
    // Fast path without a queue hop. Both values are needed, because a connection without a stream
    // ID is still being set up.
    if (auto [connection, streamID] = currentConnection(); connection && streamID) {
        callback(connection, streamID, nullptr);
        return;
    }
    const auto self = weakSelf();
    // Fetches are serialised on internalQueue_, and the state is checked again since an earlier
    // queued fetch may have set up a connection meanwhile.
    internalQueue_->async([self, callback = std::move(callback)] {
        const auto adaptor = self.lock();
        if (!adaptor) {
            callback(nullptr, std::nullopt, connectionLostError());
            return;
        }
        if (auto [connection, streamID] = adaptor->currentConnection(); connection && streamID) {
            callback(connection, streamID, nullptr);
            return;
        }
        // On success the connection is read back from the adaptor's state, which adoptConnection
        // set during set-up, rather than taken from the result.
        adaptor->interprocessClient_->fetchXPCConnection([self, callback](const ConnectionResult& result) {
            const auto adaptor = self.lock();
            if (!adaptor) {
                callback(nullptr, std::nullopt, result.hasValue() ? connectionLostError() : result.error());
                return;
            }
            adaptor->internalQueue_->async([adaptor, callback, error = result.error()] {
                if (error) {
                    callback(nullptr, std::nullopt, error);
                } else if (auto [connection, streamID] = adaptor->currentConnection(); connection && streamID) {
                    callback(connection, streamID, nullptr);
                } else {
                    // Lost again between its set-up and this use.
                    callback(nullptr, std::nullopt, connectionLostError());
                }
            });
        });
    });
}

// Both are read under one lock, so a connection is never paired with another connection's stream.
std::pair<pf::Ref<pf::Connection>, std::optional<pf::UUID>> AFXRegularInterprocessClientAdaptor::currentConnection() {
    std::lock_guard lock(mutex_);
    return {xpcConnection_, streamID_};
}

// Clears state only for the current connection and returns its stream. A null or stale connection
// gives none, so the delegate is told of a loss only once.
std::optional<pf::UUID> AFXRegularInterprocessClientAdaptor::forgetConnection(const pf::Ref<pf::Connection>& connection) {
    std::lock_guard lock(mutex_);
    if (!connection || connection != xpcConnection_) return std::nullopt;
    std::optional<pf::UUID> lostStream = streamID_;
    xpcConnection_ = nullptr;
    streamID_.reset();
    return lostStream;
}

// The link goes at once. The delegate notice, only for a connection that was current, and the
// invalidation run later on internalQueue_.
void AFXRegularInterprocessClientAdaptor::dropConnection(const pf::Ref<pf::Connection>& connection) {
    // Forgotten at once, so the next request of any thread makes a new one.
    const std::optional<pf::UUID> lostStream = forgetConnection(connection);
    closeReportLink(connection);
    const auto self = weakSelf();
    internalQueue_->async([self, connection, lostStream] {
        const auto adaptor = self.lock();
        if (adaptor && lostStream) {
            if (const auto delegate = adaptor->delegate_.lock())
                delegate->didLooseConnectionOfRegularInterprocessClientAdaptor(*adaptor,
                                                                               *lostStream);
        }
        connection->invalidate();
    });
}

// --- Report links --------------------------------------------------------------------------

pf::Ref<pf::Endpoint> AFXRegularInterprocessClientAdaptor::openReportLink(
    const pf::Ref<pf::Connection>& connection, pf::Ref<pf::Error>* error) {
    // On failure the listener is null, and the error is whatever makeAnonymous wrote.
    pf::Ref<pf::Listener> listener = pf::Listener::makeAnonymous(error);
    if (!listener)
        return nullptr;
    listener->setDelegate(std::weak_ptr<pf::ListenerDelegate>(weakSelf()));
    {
        std::lock_guard lock(mutex_);
        // The link is registered before the listener resumes, so shouldAcceptNewConnection, which
        // finds the link by listener, can match its first connection. The stream ID stays empty
        // until adoptConnection.
        reportLinks_.push_back(ReportLink{connection, listener, {}, std::nullopt, false});
    }
    listener->resume();
    return listener->endpoint();
}

// Makes the connection current and tags its link with the stream, so answerSession and
// closeReportLink can match the link by stream.
void AFXRegularInterprocessClientAdaptor::adoptConnection(const pf::Ref<pf::Connection>& connection,
                                                          const pf::UUID& streamID) {
    std::lock_guard lock(mutex_);
    streamID_ = streamID;
    xpcConnection_ = connection;
    for (ReportLink& link : reportLinks_)
        if (link.connection == connection)
            link.streamID = streamID;
}

// A connection without a link does nothing. The listener and report connections are invalidated
// after the lock is released.
void AFXRegularInterprocessClientAdaptor::closeReportLink(
    const pf::Ref<pf::Connection>& connection) {
    std::optional<ReportLink> closed;
    {
        std::lock_guard lock(mutex_);
        const auto link =
            std::find_if(reportLinks_.begin(), reportLinks_.end(),
                         [&](const ReportLink& link) { return link.connection == connection; });
        if (link == reportLinks_.end())
            return;
        closed = std::move(*link);
        reportLinks_.erase(link);
        // Reports travelling on it will not arrive: answers waiting for them go out now.
        if (closed->streamID)
            releaseHeldResponsesLocked(*closed->streamID);
    }
    closed->listener->invalidate();
    for (const pf::Ref<pf::Connection>& reportConnection : closed->reportConnections)
        reportConnection->invalidate();
}

// Matched by raw pointer because the invalidation handler captured only that. Marking the link
// ended stops later answers on this stream from being held.
void AFXRegularInterprocessClientAdaptor::reportConnectionEnded(
    const pf::Connection* reportConnection) {
    std::lock_guard lock(mutex_);
    for (ReportLink& link : reportLinks_) {
        const auto found = std::find_if(
            link.reportConnections.begin(), link.reportConnections.end(),
            [&](const pf::Ref<pf::Connection>& known) { return known.get() == reportConnection; });
        if (found == link.reportConnections.end())
            continue;
        link.reportConnections.erase(found);
        link.reportsEnded = true;
        // Only this stream's answers: other streams' reports still come.
        if (link.streamID)
            releaseHeldResponsesLocked(*link.streamID);
        return;
    }
}

// --- The connection's set-up ----------------------------------------------------------------

void AFXRegularInterprocessClientAdaptor::interprocessClientMakeXPCConnection(AFXInterprocessClient&,
                                                                              ConnectionCallback callback) {
    // Only creates the connection for the service name; the report stream is set up afterwards in
    // interprocessClientSetupXPCConnection.
    callback(pf::Connection::makeWithServiceName(serviceName_));
}

// Opens the report listener, sends its endpoint with the tier name to the service, and takes the
// stream ID from the reply. A reply, a proxy error or the reportStreamSetupLimit timer each hand
// an outcome to finishOnce.
void AFXRegularInterprocessClientAdaptor::interprocessClientSetupXPCConnection(AFXInterprocessClient&,
                                                                               const pf::Ref<pf::Connection>& connection,
                                                                               ConnectionCallback callback) {
    pf::Ref<pf::Error> listenerError;
    const pf::Ref<pf::Endpoint> endpoint = openReportLink(connection, &listenerError);
    if (!endpoint) {
        KT_LOG_ERROR("Did fail to establish reporting stream with error %@", listenerError);
        // Without a listener no stream can be set up, so the connection is invalidated before the
        // failure is reported.
        connection->invalidate();
        callback(afx_makeSystemIntegrityViolatedOnAction(kEstablishingReportStream, listenerError));
        return;
    }
    // Exactly one of reply, proxy error and time-out wins. The flag lives on the internal
    // queue, which outlives the adaptor while work waits on it, so a set-up ends — and its
    // caller hears of it — even when the adaptor goes meanwhile. A failed set-up drops its
    // connection and report link.
    using Outcome = std::function<ConnectionResult(AFXRegularInterprocessClientAdaptor & adaptor)>;
    // Shared by the three outcome closures and only read or written on internalQueue_, so it needs
    // no lock.
    const auto finished = std::make_shared<bool>(false);
    const pf::DispatchQueueRef queue = internalQueue_;
    const auto finishOnce = [queue, finished, self = weakSelf(),
                             weakConnection = std::weak_ptr<pf::Connection>(connection),
                             callback](Outcome outcome) {
        queue->async([finished, self, weakConnection, callback, outcome = std::move(outcome)] {
            if (*finished)
                return;
            *finished = true;
            const auto adaptor = self.lock();
            // Once the adaptor is gone the outcome is not evaluated and the result is connection
            // lost.
            const ConnectionResult result =
                adaptor ? outcome(*adaptor) : ConnectionResult(connectionLostError());
            if (!result.hasValue()) {
                if (const auto connection = weakConnection.lock()) {
                    if (adaptor)
                        adaptor->closeReportLink(connection);
                    connection->invalidate();
                }
            }
            callback(result);
        });
    };
    const pf::RemoteProxy proxy = connection->remoteProxy([finishOnce](pf::Ref<pf::Error> error) {
        finishOnce([error](AFXRegularInterprocessClientAdaptor&) {
            KT_LOG_ERROR("Did fail to establish reporting stream with error %@", error);
            return ConnectionResult(afx_makeSystemIntegrityViolatedOnAction(kEstablishingReportStream, error));
        });
    });
    // If the reply or a proxy error came first, finishOnce finds finished set and the timeout does
    // nothing.
    queue->asyncAfter(pf::dispatchTimeAfter(timings_.reportStreamSetupLimit), [finishOnce] {
        finishOnce([](AFXRegularInterprocessClientAdaptor&) {
            KT_LOG_ERROR("Did fail to establish reporting stream with timeout");
            return ConnectionResult(
                afx_makeSystemIntegrityViolatedOnAction(kEstablishingReportStream, nullptr));
        });
    });
    proxy.call(
        AFXInterprocessMethod::kEstablishReportingStream,
        pf::Array{pf::Value(interprocessClient_->tierName()), pf::Value(endpoint)},
        [finishOnce, connection](pf::Array reply) {
            finishOnce([connection,
                        reply](AFXRegularInterprocessClientAdaptor& adaptor) -> ConnectionResult {
                const auto answer =
                    reply.size() > 0 ? reply[0].objectAs<KTValueOrErrorObject>() : nullptr;
                // Success needs a UUID value in the reply's first element. adoptConnection runs
                // before the callback, so fetchXPCConnection finds the connection current when it
                // reads the state back.
                if (answer && answer->hasValue() && answer->value().uuid()) {
                    adaptor.adoptConnection(connection, *answer->value().uuid());
                    return connection;
                }
                // The service's own error is passed on; a malformed or empty reply becomes an
                // integrity error with no underlying error.
                return answer && !answer->hasValue() ? answer->error()
                                                     : afx_makeSystemIntegrityViolatedOnAction(
                                                           kEstablishingReportStream, nullptr);
            });
        });
}

// Only the current connection is announced; one that was replaced or dropped meanwhile is ignored.
// Its stream ID is expected to be set, since set-up adopts the connection before it succeeds.
void AFXRegularInterprocessClientAdaptor::interprocessClientDidEstablishConnection(
    AFXInterprocessClient&, const pf::Ref<pf::Connection>& connection) {
    const auto self = weakSelf();
    internalQueue_->async([self, connection] {
        const auto adaptor = self.lock();
        if (!adaptor) return;
        const auto [current, streamID] = adaptor->currentConnection();
        if (connection != current) return;
        KT_PARAMETER_ASSERT_TEXT(streamID.has_value(), "self.streamID");
        if (const auto delegate = adaptor->delegate_.lock())
            delegate->didEstablishConnectionOfRegularInterprocessClientAdaptor(*adaptor, *streamID);
    });
}

// The loss is announced to the delegate only when the connection was current, with the stream it
// carried.
void AFXRegularInterprocessClientAdaptor::interprocessClientDidLooseConnection(
    AFXInterprocessClient&, const pf::Ref<pf::Connection>& connection) {
    const auto self = weakSelf();
    internalQueue_->async([self, connection] {
        const auto adaptor = self.lock();
        if (!adaptor) return;
        const auto lostStream = adaptor->forgetConnection(connection);
        // Current or not (a set-up that failed), its report side goes with it.
        adaptor->closeReportLink(connection);
        if (!lostStream) return;
        if (const auto delegate = adaptor->delegate_.lock())
            delegate->didLooseConnectionOfRegularInterprocessClientAdaptor(*adaptor, *lostStream);
    });
}

// Without a delegate, the violation is answered with false.
void AFXRegularInterprocessClientAdaptor::interprocessClientHandleSystemIntegrityViolation(
    AFXInterprocessClient&, std::function<void(bool)> callback) {
    if (const auto delegate = delegate_.lock()) {
        delegate->regularInterprocessClientAdaptorHandleSystemIntegrityViolation(*this, std::move(callback));
    } else {
        callback(false);
    }
}

// --- The report listeners ----------------------------------------------------------------

bool AFXRegularInterprocessClientAdaptor::shouldAcceptNewConnection(
    pf::Listener& listener, const pf::Ref<pf::Connection>& connection) {
    const auto self = weakSelf();
    auto exported = std::make_shared<pf::ExportedObject>();
    exported->on(std::string(AFXInterprocessMethod::kDeliverReport), [self](const pf::Array& arguments, pf::Reply) {
        const auto adaptor = self.lock();
        const auto report = arguments[0].objectAs<AFXBaseMutableModelObject>();
        const pf::Array* sessionIDs = arguments[1].array();
        if (adaptor && report && sessionIDs) adaptor->deliverReport(report, *sessionIDs);
    });
    exported->on(std::string(AFXInterprocessMethod::kPrepareForTermination), [self](const pf::Array&, pf::Reply reply) {
        // Once the adaptor is gone, termination is agreed to.
        const auto adaptor = self.lock();
        if (!adaptor) {
            reply(pf::Array{pf::Value(true)});
            return;
        }
        adaptor->prepareForTermination([reply](bool agreed) { reply(pf::Array{pf::Value(agreed)}); });
    });
    connection->setExportedInterface(AFXReportsStreamInterfaceWithRequestClasses(requestClasses_));
    connection->setExportedObject(std::move(exported));
    // Reports travelling on a report connection that ends will not arrive: answers waiting
    // for them go out now.
    connection->setInvalidationHandler([self, reportConnection = connection.get()] {
        if (const auto adaptor = self.lock())
            adaptor->reportConnectionEnded(reportConnection);
    });
    {
        std::lock_guard lock(mutex_);
        const auto link =
            std::find_if(reportLinks_.begin(), reportLinks_.end(),
                         [&](const ReportLink& link) { return link.listener.get() == &listener; });
        // A connection whose listener no longer has a link is refused and never resumed.
        if (link == reportLinks_.end())
            return false;  // its connection was dropped meanwhile
        link->reportConnections.push_back(connection);
    }
    // Resumed only after it is in its link, so its invalidation handler can find it there.
    connection->resume();
    return true;
}
