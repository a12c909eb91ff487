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
// again: it joins the run still going or gets the answer given, for a while after it.
// The answer of a request carries the number of reports sent for it and their stream, so the
// client can pass the reports on before the answer.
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

    // The remote operations.
    void establishReportingStream(const std::string& tierName, const pf::Ref<pf::Endpoint>& endpoint,
                                  std::function<void(const pf::Ref<pf::Object>& streamIDOrError)> callback);
    void performInterprocessRequest(const pf::Ref<AFXInterprocessRequest>& request, pf::Reply reply);

    void performRequest(const pf::Ref<AFXInterprocessRequest>& request, AFXInterprocessRequest::ReportHandler reportHandler,
                        AFXInterprocessRequest::ResponseHandler responseHandler);
    // Asks every client whether the service's process may quit; true when none refuses
    // (a client that does not answer in time, or whose connection is gone, consents).
    void prepareForTermination(std::function<void(bool agreed)> callback);

    std::shared_ptr<const pf::ExportedObject> interprocessServerMakeExportedObject(
        AFXInterprocessServer& server, const pf::Ref<pf::Connection>& connection) override;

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
        std::vector<pf::Reply> replies;
    };

    AFXRegularInterprocessServerAdaptor(std::string serviceName, AFXRequestClasses requestClasses,
                                        std::weak_ptr<AFXRegularInterprocessServerAdaptorDelegate> delegate,
                                        AFXInterprocessTimings timings);
    std::weak_ptr<AFXRegularInterprocessServerAdaptor> weakSelf();
    bool sendsReports(const AFXInterprocessRequest& request) const;
    // Runs a request that is new, answering through `answer`.
    void run(const pf::Ref<AFXInterprocessRequest>& request, std::function<void(pf::Array)> answer);
    void remember(const pf::UUID& requestID, pf::Array answer);
    void forgetOldAnswers();

    const std::string serviceName_;
    const AFXRequestClasses requestClasses_;
    const std::weak_ptr<AFXRegularInterprocessServerAdaptorDelegate> delegate_;
    const AFXInterprocessTimings timings_;
    const pf::DispatchQueueRef internalQueue_;
    std::shared_ptr<const pf::ExportedObject> exportedObject_;
    pf::Ref<AFXInterprocessServer> interprocessServer_;
    std::mutex mutex_;  // guards the three below; the internal queue orders the delegate's stream events
    std::unordered_map<pf::UUID, pf::Ref<pf::Connection>, UUIDHash> reportConnectionsByStreamID_;
    std::unordered_map<pf::UUID, RememberedRequest, UUIDHash> requests_;
    std::deque<std::pair<pf::DispatchTime, pf::UUID>> answeredOrder_;
};
