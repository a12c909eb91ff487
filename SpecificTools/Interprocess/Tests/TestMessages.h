#pragma once

// The little service the messaging tests talk to, in process and in the test service
// program: an echo request, a counting request that reports each step, and a request that
// sends no reports.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "SpecificTools/Interprocess/AFXInterprocessReport.h"
#include "SpecificTools/Interprocess/AFXInterprocessRequest.h"
#include "SpecificTools/Interprocess/AFXRegularInterprocessServerAdaptor.h"
#include "SpecificTools/Interprocess/AFXRequestClassInfo.h"

namespace afx::test {

class TestEchoResponse : public AFXInterprocessResponse {
    KT_DECLARE_REFLECTED_CLASS(TestEchoResponse)

public:
    std::string text_;
};

class TestEchoRequest : public AFXInterprocessRequest {
    KT_DECLARE_REFLECTED_CLASS(TestEchoRequest)

public:
    static const pf::Class& responseClass() { return TestEchoResponse::staticClass(); }
    std::string text_;
    std::int64_t delayMilliseconds_ = 0;  // the service waits this long before answering
};

class TestCountReport : public AFXInterprocessReport {
    KT_DECLARE_REFLECTED_CLASS(TestCountReport)

public:
    std::int64_t index_ = 0;
};

class TestCountResponse : public AFXInterprocessResponse {
    KT_DECLARE_REFLECTED_CLASS(TestCountResponse)

public:
    std::int64_t total_ = 0;
};

// Reports 0 … count-1, then answers with the count.
class TestCountRequest : public AFXInterprocessRequest {
    KT_DECLARE_REFLECTED_CLASS(TestCountRequest)

public:
    static const pf::Class& responseClass() { return TestCountResponse::staticClass(); }
    static const pf::Class* reportClass() { return &TestCountReport::staticClass(); }
    std::int64_t count_ = 0;
    // The service sends its reports as objects the client's report listener refuses, so the
    // answer announces reports that never arrive.
    bool undeliverableReports_ = false;
};

inline AFXRequestClasses testRequestClasses() {
    return {AFXRequestClassInfo::of<TestEchoRequest>(), AFXRequestClassInfo::of<TestCountRequest>()};
}

// Performs the test requests; counts how many it ran and records the streams it heard of.
class TestServiceDelegate : public AFXRegularInterprocessServerAdaptorDelegate {
public:
    void regularInterprocessServerAdaptorPerformRequest(AFXRegularInterprocessServerAdaptor& adaptor,
                                                        const pf::Ref<AFXInterprocessRequest>& request,
                                                        AFXInterprocessRequest::ReportHandler reportHandler,
                                                        AFXInterprocessRequest::ResponseHandler responseHandler) override;
    // Runs on the adaptor's internal queue before the stream is granted: beforeEachGrant can
    // hold the grant back.
    void didEstablishConnectionOfRegularInterprocessServerAdaptor(
        AFXRegularInterprocessServerAdaptor&, const pf::UUID& streamID) override {
        {
            std::lock_guard lock(mutex_);
            streamIDs_.push_back(streamID);
        }
        ++streamsEstablished;
        if (beforeEachGrant)
            beforeEachGrant();
    }
    void didLooseConnectionOfRegularInterprocessServerAdaptor(AFXRegularInterprocessServerAdaptor&,
                                                              const pf::UUID&) override {
        ++streamsLost;
    }

    // The streams established so far, in order.
    std::vector<pf::UUID> streamIDs() {
        std::lock_guard lock(mutex_);
        return streamIDs_;
    }

    std::atomic<int> requestsRun{0};
    std::atomic<int> streamsEstablished{0};
    std::atomic<int> streamsLost{0};
    std::function<void()> beforeEachGrant;  // set before the service is used

private:
    std::mutex mutex_;
    std::vector<pf::UUID> streamIDs_;
};

}  // namespace afx::test
