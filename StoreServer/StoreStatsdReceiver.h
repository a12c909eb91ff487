#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/Error.h"

namespace store {

// A statsd collector for tests: a UDP socket on the store's host that keeps every line it
// receives (a datagram may carry several, one per line), the newest 10,000 of them.
// Thread rule: thread-safe. One thread of its own receives; stop() (or destruction) ends it.
class StoreStatsdReceiver {
public:
    // Port 0: any free port.
    static std::unique_ptr<StoreStatsdReceiver> start(const std::string& host, int port, pf::Ref<pf::Error>* error = nullptr);
    ~StoreStatsdReceiver();
    StoreStatsdReceiver(const StoreStatsdReceiver&) = delete;
    StoreStatsdReceiver& operator=(const StoreStatsdReceiver&) = delete;

    int port() const;
    std::vector<std::string> lines() const;
    void clear();
    void stop();

private:
    struct Impl;
    explicit StoreStatsdReceiver(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace store
