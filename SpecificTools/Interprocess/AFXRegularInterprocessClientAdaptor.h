#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Platform/IPC/Connection.h"
#include "Platform/IPC/Listener.h"
#include "Platform/IPC/ListenerDelegate.h"
#include "SpecificTools/Interprocess/AFXInterprocessAdaptor.h"
#include "SpecificTools/Interprocess/AFXInterprocessClient.h"
#include "SpecificTools/Interprocess/AFXInterprocessRequest.h"
#include "SpecificTools/Interprocess/AFXRegularInterprocessClientAdaptorDelegate.h"
#include "SpecificTools/Interprocess/AFXRequestClassInfo.h"

// Everything a program needs to talk to one management service: the connection to the
// service's name, the report stream the service granted for it, an anonymous listener on
// which the service delivers reports, and the report handlers of the requests in flight.
//
// A request goes out on the current connection, made (once, shared by concurrent requests,
// retried once after a delay) when there is none; setting a connection up asks the service
// for a report stream, which must be granted within a time limit. A request that was not
// delivered or lost its connection before the answer is sent once more — with the same
// identity, so the service never runs it twice; one the service or our own coder refused is
// not (it would only be refused again). A service that no longer knows the stream (it lost
// the report connection while this one lived) drops the connection, and the request is sent
// again on a fresh one.
//
// Each connection has a report listener of its own, so the report connections the service
// makes to it belong to that connection's stream: a connection that is dropped (or whose
// set-up fails) closes its listener and report connections, and a report connection that
// ends releases only the answers waiting for its own stream's reports.
//
// Nothing is dropped silently: a request whose adaptor goes while it waits (for its
// connection, its answer or its reports) is answered — with the connection error, or with the
// answer that waited for reports that no longer come.
//
// Reports of one request reach its report handler in the order sent, one after another on a
// queue of the request's own (targeting the utility global queue), and the response comes
// after every report the service sent for it: the answer says how many there were, and it
// waits for them while the stream they travel on lives.
//
// Thread rule: thread-safe. The connection, the stream and the sessions are guarded by a
// lock, so requests and reports pass without a thread hop; connection set-up and the
// delegate's calls run on the internal queue "AFXInterprocessClient". Report and response
// handlers run on the request's report queue or the connection's queue.
class AFXRegularInterprocessClientAdaptor : public pf::Object,
                                            public AFXInterprocessAdaptor,
                                            public AFXInterprocessClientDelegate,
                                            public pf::ListenerDelegate {
    PF_DECLARE_CLASS(AFXRegularInterprocessClientAdaptor)

public:
    using ReportHandler = AFXInterprocessRequest::ReportHandler;
    using ResponseHandler = AFXInterprocessRequest::ResponseHandler;
    using ConnectionAndStreamCallback =
        std::function<void(const pf::Ref<pf::Connection>& connection, std::optional<pf::UUID> streamID, pf::Ref<pf::Error> error)>;

    // Never null: a report listener is made with each connection, and a failure to make one
    // fails that connection's set-up (`error` stays unset).
    static pf::Ref<AFXRegularInterprocessClientAdaptor> make(
        std::string serviceName, std::string tierName, AFXRequestClasses requestClasses,
        std::weak_ptr<AFXRegularInterprocessClientAdaptorDelegate> delegate, AFXInterprocessTimings timings = {},
        pf::Ref<pf::Error>* error = nullptr);
    ~AFXRegularInterprocessClientAdaptor() override;

    const std::string& serviceName() const override { return serviceName_; }
    const AFXRequestClasses& requestClasses() const { return requestClasses_; }

    // The request's requesting tier name and service ID must be set.
    void performRequest(const pf::Ref<AFXInterprocessRequest>& request, ReportHandler reportHandler,
                        ResponseHandler responseHandler);
    void performRequest(const pf::Ref<AFXInterprocessRequest>& request, std::optional<pf::UUID> reportSessionID,
                        bool canRetry, ResponseHandler responseHandler);
    void makeReportingSession(ReportHandler reportHandler, std::function<void(const pf::UUID& sessionID)> callback);
    void removeReportSessionID(const pf::UUID& sessionID);
    void fetchXPCConnection(ConnectionAndStreamCallback callback);

    // AFXInterprocessClientDelegate
    void interprocessClientMakeXPCConnection(AFXInterprocessClient& client, ConnectionCallback callback) override;
    void interprocessClientHandleSystemIntegrityViolation(AFXInterprocessClient& client,
                                                          std::function<void(bool)> callback) override;
    void interprocessClientDidEstablishConnection(AFXInterprocessClient& client,
                                                  const pf::Ref<pf::Connection>& connection) override;
    void interprocessClientDidLooseConnection(AFXInterprocessClient& client,
                                              const pf::Ref<pf::Connection>& connection) override;
    void interprocessClientSetupXPCConnection(AFXInterprocessClient& client, const pf::Ref<pf::Connection>& connection,
                                              ConnectionCallback callback) override;

    // pf::ListenerDelegate: the service's connection to a connection's report listener.
    bool shouldAcceptNewConnection(pf::Listener& listener, const pf::Ref<pf::Connection>& connection) override;

    // The service's calls on the report stream.
    void deliverReport(const pf::Ref<AFXBaseMutableModelObject>& report, const pf::Array& reportSessionIDs);
    void prepareForTermination(std::function<void(bool agreed)> callback);

private:
    struct UUIDHash {
        std::size_t operator()(const pf::UUID& uuid) const { return uuid.hash(); }
    };
    struct Session {
        ReportHandler handler;
        pf::DispatchQueueRef queue;           // runs the reports, then the response
        std::optional<pf::UUID> streamID;     // the stream the request went out with
        std::size_t delivered = 0;
        std::size_t expected = 0;             // reports the answer announced
        std::function<void()> heldResponse;   // an answer waiting for its reports
    };
    // The report side of one connection to the service, from its set-up until it is dropped.
    struct ReportLink {
        pf::Ref<pf::Connection> connection;  // to the service
        pf::Ref<pf::Listener> listener;      // its endpoint went with the stream request
        std::vector<pf::Ref<pf::Connection>> reportConnections;  // the service's, accepted on it
        std::optional<pf::UUID> streamID;                        // once granted
        bool reportsEnded = false;                               // a report connection of it ended
    };

    AFXRegularInterprocessClientAdaptor(std::string serviceName, std::string tierName, AFXRequestClasses requestClasses,
                                        std::weak_ptr<AFXRegularInterprocessClientAdaptorDelegate> delegate,
                                        AFXInterprocessTimings timings);
    std::weak_ptr<AFXRegularInterprocessClientAdaptor> weakSelf();
    void sendRequest(const pf::Ref<AFXInterprocessRequest>& request, std::optional<pf::UUID> reportSessionID,
                     bool canRetry, ResponseHandler responseHandler, const pf::Ref<pf::Connection>& connection,
                     const pf::UUID& streamID);
    // Hands a session's answer over once its reports are through.
    void answerSession(const pf::UUID& sessionID, std::function<void()> respond, std::size_t reportCount,
                       const std::optional<pf::UUID>& reportStreamID);
    void holdAtMostTheLimit(const pf::UUID& sessionID);
    // Answers held for reports of a stream whose reports no longer come go out. Called with
    // the lock held.
    void releaseHeldResponsesLocked(const pf::UUID& streamID);
    void dropConnection(const pf::Ref<pf::Connection>& connection);
    std::pair<pf::Ref<pf::Connection>, std::optional<pf::UUID>> currentConnection();
    // Clears the current connection when it is `connection`; the stream it had.
    std::optional<pf::UUID> forgetConnection(const pf::Ref<pf::Connection>& connection);
    // Makes the report listener of a connection being set up; its endpoint, or null with the error.
    pf::Ref<pf::Endpoint> openReportLink(const pf::Ref<pf::Connection>& connection,
                                         pf::Ref<pf::Error>* error);
    // The set-up's stream was granted: the connection becomes the current one.
    void adoptConnection(const pf::Ref<pf::Connection>& connection, const pf::UUID& streamID);
    // Closes the report listener and report connections of a connection that is dropped.
    void closeReportLink(const pf::Ref<pf::Connection>& connection);
    void reportConnectionEnded(const pf::Connection* reportConnection);

    const std::string serviceName_;
    const AFXRequestClasses requestClasses_;
    const std::weak_ptr<AFXRegularInterprocessClientAdaptorDelegate> delegate_;
    const AFXInterprocessTimings timings_;
    const pf::DispatchQueueRef internalQueue_;
    const std::string tierName_;
    pf::Ref<AFXInterprocessClient> interprocessClient_;
    std::mutex mutex_;  // guards the four below; the internal queue orders connection set-up
    std::unordered_map<pf::UUID, Session, UUIDHash> sessions_;
    pf::Ref<pf::Connection> xpcConnection_;
    std::optional<pf::UUID> streamID_;
    std::vector<ReportLink> reportLinks_;
};
