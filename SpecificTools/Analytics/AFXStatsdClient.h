#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Object.h"
#include "SpecificTools/Environment/AFXEnvironmentID.h"
#include "Toolkit/Helpers/Statsd/KTStatsdClient.h"

// The framework's operational metrics: names "quorix.<statsd ID>.<version>.<name>" under
// the collector account's key as namespace, sent through a KTStatsdClient. An environment
// without a statsd ID (any but the default) sends nothing. Every line is logged, sent at
// info level and failed at error level, with the namespace shown as "<statsdID>" so the
// account key never reaches a log.
// The collector is $QUORIX_STATSD_HOST ("host" or "host:port"), else the store's web host
// on the statsd port 8125.
// Thread rule: thread-safe; the environment ID is guarded by a mutex, lines go out on the
// statsd client's queue (where the delegate calls arrive too).
class AFXStatsdClient : public pf::Object, public KTStatsdClientDelegate {
    PF_DECLARE_CLASS(AFXStatsdClient)

public:
    static constexpr std::string_view kNamespace = "3f6e2a10-9b4c-4d7e-8a21-5c0f7e9d2b64";
    static constexpr std::string_view kFrameworkVersion = "1.9.8";

    // For the configured collector; null (logged) when no client can be made for it.
    static pf::Ref<AFXStatsdClient> make();
    // For a given collector (port 0: 8125).
    static pf::Ref<AFXStatsdClient> makeWithHost(const std::string& host, std::uint16_t port);

    pf::Ref<AFXEnvironmentID> environmentID() const;
    void setEnvironmentID(pf::Ref<AFXEnvironmentID> environmentID);
    // "1_9_8".
    static std::string versionPayload();
    const pf::Ref<KTStatsdClient>& client() const { return client_; }

    // The full metric name, or none when the environment has no statsd ID.
    std::optional<std::string> makeFormattedNameOfName(std::string_view name) const;

    void metricsNamedRecordCount(std::string_view name, long count);
    void metricsNamedRecordSample(std::string_view name, long count, double interval);
    void metricsNamedRecordTiming(std::string_view name, double seconds);
    void metricsNamedSetGauge(std::string_view name, long value);
    void metricsNamedAdjustGauge(std::string_view name, long delta);

    void statsdClientDidSendCommand(KTStatsdClient& client, const std::string& command) override;
    void statsdClientDidFailToSendCommand(KTStatsdClient& client, const std::string& command, long error) override;

private:
    AFXStatsdClient() = default;
    // The line with every occurrence of the namespace replaced by "<statsdID>".
    static std::string loggable(std::string line);

    pf::Ref<KTStatsdClient> client_;
    mutable std::mutex mutex_;
    pf::Ref<AFXEnvironmentID> environmentID_;  // guarded by mutex_
};
