#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "StoreServer/StoreFault.h"

namespace store {

// The faults installed per request path. A fault under "*" applies to every path that
// has none of its own. Each request takes the fault once (`take`), which counts down a
// limited fault and removes it when it is used up.
// Thread rule: thread-safe (one mutex); the server's worker threads take faults while
// tests and the admin endpoint install them.
class StoreFaultTable {
public:
    static constexpr std::string_view kAnyPath = "*";

    void set(std::string path, const StoreFault& fault);
    void clear(std::string_view path);
    void clearAll();
    // The fault for a request of `path`, counted as used.
    std::optional<StoreFault> take(std::string_view path);
    // What is installed, for the admin endpoint: (path, fault) pairs.
    std::vector<std::pair<std::string, StoreFault>> snapshot() const;

private:
    struct Entry {
        StoreFault fault;
        unsigned remaining = 0;  // 0: unlimited
    };
    mutable std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> faults_;
};

}  // namespace store
