#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/IPC/Connection.h"
#include "Platform/IPC/Endpoint.h"
#include "Platform/IPC/FrameMemoryBudget.h"
#include "Platform/IPC/Reply.h"
#include "SpecificTools/Interprocess/AFXInterprocessAdaptor.h"
#include "SpecificTools/Interprocess/AFXInterprocessServer.h"
#include "SpecificTools/Interprocess/AFXInterprocessTimings.h"
#include "SpecificTools/Interprocess/AFXRegularInterprocessServerAdaptorDelegate.h"
#include "SpecificTools/Interprocess/AFXRequestClassInfo.h"

// The serving side of one management service: listens on the service's name, grants every
// client a report stream (a connection back to the client's report listener), and hands the
// requests that arrive to its delegate, sending their reports back over the stream.
//
// Whatever a client sends is judged here, never asserted: a request without a service ID is
// answered with a missing-object error, one naming an unknown stream with -401051, a session
// for a request class that sends no reports is ignored (no report handler). A request the
// adaptor has seen before (the same identity: a resend after a broken connection) is not run
// again: it joins the run still going or gets the answer the service gave, for a while after
// it. Only answers of the service are remembered: one the adaptor gave itself, without the
// service (an unknown stream, no delegate), is not, so the resend it asks for is run. The
// memory is bounded by age, count and archived bytes, and so is what it holds of requests
// still running: their number and the resends waiting on each (AFXInterprocessTimings).
// The answer of a request carries the number of reports sent for it and their stream, so the
// client can pass the reports on before the answer.
//
// A stream belongs to the client connection it was asked for on: when that connection ends,
// the stream's connection to the client's report listener is closed too, so streams of
// clients that went or started over do not pile up. One client connection holds at most
// AFXInterprocessTimings::reportStreamsPerConnection streams; a stream's connection reads on
// the shared event loop, so streams cost no thread each.
//
// Thread rule: thread-safe. Streams and remembered requests are guarded by a lock, so a
// request runs on the thread that received it; stream events reach the delegate on the
// internal queue "regular-service-interface-proxy".
class AFXRegularInterprocessServerAdaptor : public pf::Object,
                                            public AFXInterprocessAdaptor,
                                            public AFXInterprocessServerDelegate {
    PF_DECLARE_CLASS(AFXRegularInterprocessServerAdaptor)

public:
    // Null with the error when the service's name cannot be listened on.
    static pf::Ref<AFXRegularInterprocessServerAdaptor> make(
        std::string serviceName, AFXRequestClasses requestClasses,
        std::weak_ptr<AFXRegularInterprocessServerAdaptorDelegate> delegate, AFXInterprocessTimings timings = {},
        pf::Ref<pf::Error>* error = nullptr);
    ~AFXRegularInterprocessServerAdaptor() override;

    const std::string& serviceName() const override { return serviceName_; }
    const AFXRequestClasses& requestClasses() const { return requestClasses_; }

    // The remote operations. A stream asked for on `client` ends with that connection.
    void establishReportingStream(
        const std::string& tierName, const pf::Ref<pf::Endpoint>& endpoint,
        std::function<void(const pf::Ref<pf::Object>& streamIDOrError)> callback,
        std::weak_ptr<pf::Connection> client = {});
    void performInterprocessRequest(const pf::Ref<AFXInterprocessRequest>& request, pf::Reply reply);

    void performRequest(const pf::Ref<AFXInterprocessRequest>& request, AFXInterprocessRequest::ReportHandler reportHandler,
                        AFXInterprocessRequest::ResponseHandler responseHandler);
    // Asks every client whether the service's process may quit; true when none refuses
    // (a client that does not answer in time, or whose connection is gone, consents).
    void prepareForTermination(std::function<void(bool agreed)> callback);

    std::shared_ptr<const pf::ExportedObject> interprocessServerMakeExportedObject(
        AFXInterprocessServer& server, const pf::Ref<pf::Connection>& connection) override;
    void interprocessServerDidCloseConnection(AFXInterprocessServer& server,
                                              const pf::Ref<pf::Connection>& connection) override;

    // Ends a report stream: its connection to the client's report listener closes, as when
    // the client's listener goes. Requests that name it are answered with -401051 from then on.
    void closeReportStream(const pf::UUID& streamID);

    // The listener clients connect to (its connections and its end come from there).
    const pf::Ref<pf::Listener>& listener() const;

    // Report streams currently open (for tests and logs).
    std::size_t streamCount();

private:
    struct UUIDHash {
        std::size_t operator()(const pf::UUID& uuid) const { return uuid.hash(); }
    };
    // A request by identity: still running (with every reply waiting for it) or answered.
    struct RememberedRequest {
        bool answered = false;
        pf::Array answer;
        std::size_t bytes = 0;  // the answer's archived size
        std::vector<pf::Reply> replies;
    };
    struct Stream {
        pf::Ref<pf::Connection> reportConnection;
        std::weak_ptr<pf::Connection> client;  // the connection it was asked for on
    };
    using Answer = std::function<void(pf::Array answer, bool byService)>;

    AFXRegularInterprocessServerAdaptor(
        std::string serviceName, AFXRequestClasses requestClasses,
        std::weak_ptr<AFXRegularInterprocessServerAdaptorDelegate> delegate,
        AFXInterprocessTimings timings, std::shared_ptr<pf::FrameMemoryBudget> frameBudget);
    std::weak_ptr<AFXRegularInterprocessServerAdaptor> weakSelf();
    std::shared_ptr<const pf::ExportedObject> makeExportedObject(
        std::weak_ptr<pf::Connection> client);
    bool sendsReports(const AFXInterprocessRequest& request) const;
    // Runs a request that is new, answering through `answer`, which hears whether the answer
    // is the service's or the adaptor's own.
    void run(const pf::Ref<AFXInterprocessRequest>& request, const Answer& answer);
    // Answers every copy of a request waiting; remembers the answer when the service gave it.
    void answer(const pf::UUID& requestID, pf::Array answer, bool byService);
    void forgetOldAnswers();

    const std::string serviceName_;
    const AFXRequestClasses requestClasses_;
    const std::weak_ptr<AFXRegularInterprocessServerAdaptorDelegate> delegate_;
    const AFXInterprocessTimings timings_;
    // The listener's budget for unfinished frames, which the report streams share.
    const std::shared_ptr<pf::FrameMemoryBudget> frameBudget_;
    const pf::DispatchQueueRef internalQueue_;
    pf::Ref<AFXInterprocessServer> interprocessServer_;
    std::mutex
        mutex_;  // guards the five below; the internal queue orders the delegate's stream events
    std::unordered_map<pf::UUID, Stream, UUIDHash> reportConnectionsByStreamID_;
    std::unordered_map<pf::UUID, RememberedRequest, UUIDHash> requests_;
    std::deque<std::pair<pf::DispatchTime, pf::UUID>> answeredOrder_;
    std::size_t rememberedBytes_ = 0;
    std::size_t requestsInProgress_ = 0;  // entries of requests_ not answered yet
};
