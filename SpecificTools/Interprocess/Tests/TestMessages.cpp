/*
 * Registers the test messages' reflected properties and runs the test service. The service tells
 * requests apart by dynamic cast. An echo request gets its text back, after an optional delay on
 * the global queue. A count request gets its reports and then its total. Any other request gets an
 * error. Reports are sent only for count requests, always before the response.
 */
#include "SpecificTools/Interprocess/Tests/TestMessages.h"

#include <thread>

#include "Platform/Dispatch/DispatchQueue.h"

namespace afx::test {

KT_DEFINE_REFLECTED_CLASS(TestEchoResponse, AFXInterprocessResponse, p.property("text", &TestEchoResponse::text_);)
KT_DEFINE_REFLECTED_CLASS(TestEchoRequest, AFXInterprocessRequest, p.property("text", &TestEchoRequest::text_);
                          p.property("delayMilliseconds", &TestEchoRequest::delayMilliseconds_);)
KT_DEFINE_REFLECTED_CLASS(TestCountReport, AFXInterprocessReport, p.property("index", &TestCountReport::index_);)
KT_DEFINE_REFLECTED_CLASS(TestCountResponse, AFXInterprocessResponse, p.property("total", &TestCountResponse::total_);)
KT_DEFINE_REFLECTED_CLASS(TestCountRequest, AFXInterprocessRequest,
                          p.property("count", &TestCountRequest::count_);
                          p.property("undeliverableReports",
                                     &TestCountRequest::undeliverableReports_);)

void TestServiceDelegate::regularInterprocessServerAdaptorPerformRequest(
    AFXRegularInterprocessServerAdaptor&, const pf::Ref<AFXInterprocessRequest>& request,
    AFXInterprocessRequest::ReportHandler reportHandler, AFXInterprocessRequest::ResponseHandler responseHandler) {
    // Counted before the request type is checked, so unknown requests are counted too.
    ++requestsRun;
    if (const auto echo = std::dynamic_pointer_cast<TestEchoRequest>(request)) {
        auto response = pf::make<TestEchoResponse>();
        response->text_ = echo->text_;
        if (echo->delayMilliseconds_ > 0) {
            // The delayed answer runs on the global queue, with the handler and response captured
            // by value so they outlive this call.
            pf::DispatchQueue::global()->asyncAfter(
                pf::dispatchTimeAfter(std::chrono::milliseconds(echo->delayMilliseconds_)),
                [responseHandler, response] { responseHandler(pf::Ref<AFXInterprocessResponse>(response)); });
            return;
        }
        responseHandler(pf::Ref<AFXInterprocessResponse>(response));
        return;
    }
    if (const auto count = std::dynamic_pointer_cast<TestCountRequest>(request)) {
        // A null reportHandler skips every report but still answers with the count. For example,
        // count 3 with no handler gives total 3 and no reports; a count of zero or less sends
        // none.
        for (std::int64_t i = 0; reportHandler && i < count->count_; ++i) {
            if (count->undeliverableReports_) {
                // Each step sends an echo response where a report would go, so the client is sent
                // count objects and none of them is a TestCountReport.
                reportHandler(
                    pf::make<TestEchoResponse>());  // not a report class the client accepts
                continue;
            }
            auto report = pf::make<TestCountReport>();
            report->index_ = i;
            reportHandler(report);
        }
        auto response = pf::make<TestCountResponse>();
        response->total_ = count->count_;
        responseHandler(pf::Ref<AFXInterprocessResponse>(response));
        return;
    }
    // Any request that is neither echo nor count ends with error domain "test", code 1.
    responseHandler(pf::Error::make("test", 1, "unknown request"));
}

}  // namespace afx::test
