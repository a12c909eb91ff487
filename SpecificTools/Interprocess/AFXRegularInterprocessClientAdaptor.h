#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <mutex>
#include <unordered_map>
#include <utility>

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
// identity, so the service never runs it twice. A service that no longer knows the stream
// (it lost the report connection while this one lived) drops the connection, and the
// request is sent again on a fresh one.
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

    // Null with the error when the report listener cannot be made.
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

    // pf::ListenerDelegate: the service's connection to the report listener.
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
    // Answers held for reports of a stream that is gone go out (a null UUID: every stream).
    void releaseHeldResponses(const pf::UUID& lostStreamID);
    void dropConnection(const pf::Ref<pf::Connection>& connection);
    std::pair<pf::Ref<pf::Connection>, std::optional<pf::UUID>> currentConnection();
    // Clears the current connection when it is `connection`; the stream it had.
    std::optional<pf::UUID> forgetConnection(const pf::Ref<pf::Connection>& connection);

    const std::string serviceName_;
    const AFXRequestClasses requestClasses_;
    const std::weak_ptr<AFXRegularInterprocessClientAdaptorDelegate> delegate_;
    const AFXInterprocessTimings timings_;
    const pf::DispatchQueueRef internalQueue_;
    const std::string tierName_;
    pf::Ref<AFXInterprocessClient> interprocessClient_;
    pf::Ref<pf::Listener> xpcListener_;
    std::mutex mutex_;  // guards the three below; the internal queue orders connection set-up
    std::unordered_map<pf::UUID, Session, UUIDHash> sessions_;
    pf::Ref<pf::Connection> xpcConnection_;
    std::optional<pf::UUID> streamID_;
};
