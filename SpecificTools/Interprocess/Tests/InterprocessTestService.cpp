// The messaging tests' second process.
//
//   afx-interprocess-test-service serve <service name>
//       hosts the test service under that name; prints "ready" once it listens, then serves
//       until it is killed.
//   afx-interprocess-test-service client <service name> <requests> <reports per request>
//       sends that many counting requests (16 at a time) through a client adaptor and checks
//       that each got every report, in order, before its response; prints "ok <requests>" or
//       "failed <why>" and exits 0 or 1.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Dispatch/DispatchSemaphore.h"
#include "SpecificTools/Interprocess/AFXGlobalServiceID.h"
#include "SpecificTools/Interprocess/AFXRegularInterprocessClientAdaptor.h"
#include "SpecificTools/Interprocess/Tests/InterprocessTestSupport.h"
#include "SpecificTools/Interprocess/Tests/TestMessages.h"

namespace {

using namespace afx::test;

// When make returns no adaptor, the error it filled is printed so the parent process reads
// "failed" instead of waiting for "ready".
int serve(const std::string& serviceName) {
    const auto delegate = std::make_shared<TestServiceDelegate>();
    pf::Ref<pf::Error> error;
    const auto server = AFXRegularInterprocessServerAdaptor::make(serviceName, testRequestClasses(), delegate, {}, &error);
    if (!server) {
        std::printf("failed %s\n", error->description().c_str());
        return 1;
    }
    // The flush is needed because stdout to a pipe is block-buffered, and a parent waiting for
    // "ready" would otherwise not see it.
    std::printf("ready\n");
    std::fflush(stdout);
    // The adaptor and delegate stay alive on this stack frame, which never returns, so the service
    // keeps listening until the process is killed.
    for (;;) ::pause();
}

int client(const std::string& serviceName, int requests, std::int64_t reportsPerRequest) {
    const auto delegate = std::make_shared<RecordingClientDelegate>();
    const auto adaptor = AFXRegularInterprocessClientAdaptor::make(serviceName, "QuorixTests", testRequestClasses(), delegate);
    // slots caps requests in flight at 16: each pass waits for a slot and each response handler
    // signals one back, so with 40 requests the 17th waits until one of the first 16 is answered.
    pf::DispatchSemaphore slots(16);
    // finished gets one signal per response, and the wait loop below takes one per request.
    pf::DispatchSemaphore finished;
    std::mutex mutex;
    std::string failure;
    for (int i = 0; i < requests; ++i) {
        slots.wait();
        auto request = pf::make<TestCountRequest>();
        request->count_ = reportsPerRequest;
        request->setRequestingTierName("QuorixTests");
        request->setServiceID(AFXGlobalServiceID::make(serviceName));
        // seen is shared by one request's report and response handlers, so the response check sees
        // every report that arrived before it.
        auto seen = std::make_shared<std::vector<std::int64_t>>();
        adaptor->performRequest(
            request,
            [seen](const pf::Ref<AFXBaseMutableModelObject>& report) {
                seen->push_back(std::dynamic_pointer_cast<TestCountReport>(report)->index_);
            },
            [&, seen, reportsPerRequest](const AFXInterprocessRequest::Result& result) {
                std::string problem;
                // The checks run in order: an error result wins, then a wrong report count, then
                // the first index k that is not k. For example, seen 0,2,1 fails at k=1. Only the
                // last failing request's problem is kept.
                if (!result.hasValue()) problem = result.error()->description();
                else if (seen->size() != static_cast<std::size_t>(reportsPerRequest)) problem = "reports missing";
                for (std::size_t k = 0; problem.empty() && k < seen->size(); ++k)
                    if ((*seen)[k] != static_cast<std::int64_t>(k)) problem = "reports out of order";
                if (!problem.empty()) {
                    std::lock_guard lock(mutex);
                    failure = problem;
                }
                slots.signal();
                finished.signal();
            });
    }
    for (int i = 0; i < requests; ++i) {
        // Each wait has its own 120-second limit, so the whole loop can take longer than that.
        if (!finished.wait(pf::dispatchTimeAfter(std::chrono::seconds(120)))) {
            std::printf("failed time-out\n");
            return 1;
        }
    }
    std::lock_guard lock(mutex);
    if (!failure.empty()) {
        std::printf("failed %s\n", failure.c_str());
        return 1;
    }
    std::printf("ok %d\n", requests);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi and atoll give 0 for non-numeric text, so a bad request count becomes zero requests and
    // the client prints "ok 0".
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 2 && arguments[0] == "serve") return serve(arguments[1]);
    if (arguments.size() == 4 && arguments[0] == "client")
        return client(arguments[1], std::atoi(arguments[2].c_str()), std::atoll(arguments[3].c_str()));
    // Exit code 2 marks bad usage, apart from 1 for a failed run.
    std::fprintf(stderr, "usage: %s serve <name> | client <name> <requests> <reports>\n", argv[0]);
    return 2;
}
