/*
 * Checks against the test services store's statsd receiver that metric lines arrive under the full
 * production name, that an environment without a statsd ID sends nothing, and that log messages
 * never contain the namespace. A capturing log sink collects messages while the store's admin
 * endpoint is polled for the lines it received.
 */
#include "SpecificTools/Analytics/AFXStatsdClient.h"

#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/LogSink.h"
#include "SpecificTools/Environment/Tests/ServicesStore.h"

namespace {

class CapturingSink : public pf::LogSink {
public:
    // Guarded because records may be written from the statsd client's queue while the test thread
    // reads a snapshot.
    void write(const pf::LogRecord& record) override {
        std::lock_guard lock(mutex);
        messages.emplace_back(record.message);
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return messages;
    }
    std::mutex mutex;
    std::vector<std::string> messages;
};

std::vector<std::string> statsdLines(const afx::test::ServicesStore& store, std::size_t atLeast) {
    std::vector<std::string> lines;
    // Polls up to 3000 times, 10 ms apart (about 30 s), and returns the last read even when short,
    // so a shortfall fails as a mismatch rather than a hang.
    for (int attempt = 0; attempt < 3000; ++attempt) {
        lines.clear();
        const pf::Value answer = store.admin("GET", "/_statsd");
        for (const auto& line : *(*answer.dictionary())["lines"].array()) lines.push_back(*line.string());
        if (lines.size() >= atLeast) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lines;
}

TEST(AFXStatsdClientTest, MetricsReachTheStoresReceiverUnderTheProductionName) {
    auto& store = afx::test::ServicesStore::shared();
    // Clears lines left by earlier tests, so the exact-list comparison below holds.
    store.admin("DELETE", "/_statsd");
    auto statsd = AFXStatsdClient::makeWithHost("127.0.0.1", static_cast<std::uint16_t>(store.statsdPort()));
    ASSERT_TRUE(statsd);
    auto sink = std::make_shared<CapturingSink>();
    auto registration = pf::Log::addSink(sink);

    // 0.2504 s is sent as milliseconds: the expected line shows 250.
    statsd->metricsNamedRecordTiming("teaser_app", 0.2504);
    statsd->metricsNamedRecordCount("launches", 2);
    // A gauge adjustment keeps its sign even for zero: "+0|g", not a plain set.
    statsd->metricsNamedAdjustGauge("downloads", 0);
    // A manifest-based environment has no statsd ID: nothing at all goes out.
    statsd->setEnvironmentID(AFXEnvironmentID::environmentIDWithManifestURL(*pf::URL::fromString("https://s.example/e.json")));
    // Sent while the manifest environment is current, so it must be missing from the four expected
    // lines.
    statsd->metricsNamedRecordCount("staging", 1);
    statsd->setEnvironmentID(AFXEnvironmentID::defaultEnvironmentID());
    statsd->metricsNamedSetGauge("last", 7);
    // Flushed so every line has left before the receiver is polled.
    statsd->client()->flush();

    const std::string ns(AFXStatsdClient::kNamespace);
    EXPECT_EQ(statsdLines(store, 4), (std::vector<std::string>{
                                         ns + ".quorix.production.1_9_8.teaser_app:250|ms",
                                         ns + ".quorix.production.1_9_8.launches:2|c",
                                         ns + ".quorix.production.1_9_8.downloads:+0|g",
                                         ns + ".quorix.production.1_9_8.last:7|g",
                                     }));
    // Removed before reading, so no late message lands in the sink while it is being scanned.
    registration.remove();
    bool logged = false;
    for (const auto& message : sink->snapshot()) {
        EXPECT_EQ(message.find(ns), std::string::npos) << "the account key reached the log: " << message;
        if (message == "statsd: <statsdID>.quorix.production.1_9_8.teaser_app:250|ms") logged = true;
    }
    EXPECT_TRUE(logged);
}

TEST(AFXStatsdClientTest, NamesNeedAStatsdID) {
    auto statsd = AFXStatsdClient::makeWithHost("127.0.0.1", 9);
    // The default environment's statsd ID is "production".
    EXPECT_EQ(statsd->makeFormattedNameOfName("x"), "quorix.production.1_9_8.x");
    statsd->setEnvironmentID(AFXEnvironmentID::environmentIDWithManifestURL(*pf::URL::fromString("https://s.example/e.json")));
    EXPECT_EQ(statsd->makeFormattedNameOfName("x"), std::nullopt);
    EXPECT_EQ(AFXStatsdClient::versionPayload(), "1_9_8");
    EXPECT_FALSE(AFXStatsdClient::makeWithHost("", 0));
}

}  // namespace
