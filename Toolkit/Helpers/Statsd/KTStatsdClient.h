#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Object.h"
#include "Toolkit/Helpers/Statsd/KTStatsdClientDelegate.h"

// Speaks the statsd line protocol over UDP to one collector under one namespace:
//   counter  "<namespace>.<name>:<count>|c"        sampled "...|c|@<rate, 2 decimals>"
//   timing   "<namespace>.<name>:<milliseconds>|ms" (seconds × 1000, truncated)
//   gauge    "<namespace>.<name>:<value>|g"         adjusted "...:+5|g" / "...:-5|g"
// Each line is one datagram. The collector's name is resolved only while there is no
// socket: the first address of family AF_INET or AF_INET6 is taken, and a UDP socket of
// that family is connected to it; sends time out after a second. A failed send is tried
// once more; when that fails too the socket is dropped, so the next line resolves and
// connects again. Metrics are best effort: failures go to the delegate, never to callers.
// Thread rule: thread-safe. Every send runs on the private serial queue
// "com.brevik.statsd-client.queue", in the order the lines were submitted; the socket
// belongs to that queue.
class KTStatsdClient : public pf::Object {
    PF_DECLARE_CLASS(KTStatsdClient)

public:
    static constexpr std::uint16_t kDefaultPort = 8125;

    // `host` and `ns` must not be empty. Port 0 is the statsd default, 8125. A connected
    // UDP socket may be handed in for reuse; the client then owns it.
    static pf::Ref<KTStatsdClient> make(std::string host, std::uint16_t port, std::string ns, int socket = -1);
    ~KTStatsdClient() override;

    const std::string& host() const { return host_; }
    std::uint16_t port() const { return port_; }
    const std::string& statsdNamespace() const { return namespace_; }

    void setDelegate(std::weak_ptr<KTStatsdClientDelegate> delegate);

    void metricsNamedRecordCount(std::string_view name, long count);
    void metricsNamedRecordSample(std::string_view name, long count, double interval);
    void metricsNamedRecordTiming(std::string_view name, double seconds);
    void metricsNamedSetGauge(std::string_view name, long value);
    void metricsNamedAdjustGauge(std::string_view name, long delta);
    // Queues one raw line.
    void send(std::string command);

    // Waits until every line submitted so far has been handled (for tests and shutdown).
    void flush() const;

private:
    KTStatsdClient() = default;
    // Internal queue.
    void sendOnQueue(const std::string& command, bool retryAllowed);
    bool connectSocket();
    void dropSocket();
    std::shared_ptr<KTStatsdClientDelegate> delegate() const;

    std::string host_;
    std::uint16_t port_ = kDefaultPort;
    std::string namespace_;
    pf::DispatchQueueRef internalQueue_;
    int socket_ = -1;  // internal queue
    mutable std::mutex delegateMutex_;
    std::weak_ptr<KTStatsdClientDelegate> delegate_;  // guarded by delegateMutex_
};
