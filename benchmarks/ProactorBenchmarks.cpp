// Requests for one piece of work: joining one proactor action (the work runs once for the
// requests that arrive while it runs) versus running the work once per request. The work
// is what the proactor is there for: reading and decoding a server document (an endpoints
// manifest of some 8 KB, from a file) and picking a field out of it.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/Foundation/Format.h"
#include "Toolkit/Helpers/JSON/KTJSONDecoding.h"
#include "Toolkit/Helpers/JSON/KTJSONParser.h"
#include "Toolkit/Helpers/Proactor/KTProactor.h"
#include "Toolkit/Helpers/Proactor/KTProactorAction.h"
#include "Toolkit/Helpers/Proactor/KTProactorDelegate.h"
#include "Toolkit/Helpers/Proactor/KTProactorResult.h"

namespace {

constexpr int kRequests = 32;  // requests arriving together

class Owner : public pf::Object, public KTProactorDelegate {};

// A manifest file written once for the whole run.
const std::string& manifestPath() {
    static const std::string path = [] {
        std::string text = R"({"version": 3, "environments": [)";
        for (int i = 0; i < 60; ++i) {
            text += pf::format(R"(%@{"id": "env-%d", "name": "Environment %d", "endpoints": {"api": )"
                               R"("https://api-%d.store.quorix.com/v2", "cdn": "https://cdn-%d.quorix.com", )"
                               R"("weight": %.2f, "enabled": %@}})",
                               i == 0 ? "" : ", ", i, i, i, i, i * 0.5, i % 2 == 0 ? "true" : "false");
        }
        text += R"(], "current": {"environment": "env-17"}})";
        char pattern[] = "/tmp/qx-proactor-bench-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0) std::abort();
        close(fd);
        std::ofstream(pattern) << text;
        return std::string(pattern);
    }();
    return path;
}

pf::Value loadCurrentEnvironment() {
    std::ifstream file(manifestPath());
    std::stringstream text;
    text << file.rdbuf();
    auto parser = KTJSONParser::make(KTJSONObjectWithText(text.str()));
    return parser ? pf::Value(parser->stringForKeyPath("current.environment").value_or("")) : pf::Value();
}

void direct(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) benchmark::DoNotOptimize(loadCurrentEnvironment());
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}

void ours(benchmark::State& state) {
    auto owner = pf::make<Owner>();
    auto proactor = KTProactor::make(owner);
    std::atomic<long> runs{0};
    // Every request arriving after a run needs a new one: reset right after complete.
    auto group = proactor->addGroupWithID("loadManifest", true, [&](const pf::Ref<KTProactorAction>& action) {
        ++runs;
        action->setObject(loadCurrentEnvironment(), "environmentOrError");
        action->complete();
        action->reset();
    });
    auto action = group->defaultAction();
    for (auto _ : state) {
        std::atomic<int> remaining{kRequests};
        pf::DispatchSemaphore done;
        for (int i = 0; i < kRequests; ++i) {
            action->addCompletionHandler([&](const pf::Ref<KTProactorResult>& result) {
                benchmark::DoNotOptimize(result->objectForKey("environmentOrError"));
                if (--remaining == 0) done.signal();
            });
        }
        done.wait();
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
    state.counters["runs_per_burst"] = static_cast<double>(runs.load()) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(ours)->UseRealTime();
BENCHMARK(direct)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(manifestPath().c_str());
    return 0;
}
