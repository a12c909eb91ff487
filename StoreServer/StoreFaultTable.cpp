/*
 * Keeps the installed faults in a path-keyed map behind one mutex. set replaces any entry for its
 * path and restarts its count. take looks for the exact path, then falls back to "*", and counts
 * the entry down. snapshot reports the remaining counts as `times`.
 */
#include "StoreServer/StoreFaultTable.h"

namespace store {

void StoreFaultTable::set(std::string path, const StoreFault& fault) {
    std::lock_guard lock(mutex_);
    faults_[std::move(path)] = Entry{fault, fault.times};
}

void StoreFaultTable::clear(std::string_view path) {
    std::lock_guard lock(mutex_);
    if (auto it = faults_.find(path); it != faults_.end()) faults_.erase(it);
}

void StoreFaultTable::clearAll() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::optional<StoreFault> StoreFaultTable::take(std::string_view path) {
    std::lock_guard lock(mutex_);
    auto it = faults_.find(path);
    if (it == faults_.end()) it = faults_.find(kAnyPath);
    if (it == faults_.end()) return std::nullopt;
    StoreFault fault = it->second.fault;
    // Example: with times 3, three takes leave 2, then 1, then 0 and erase the entry. An unlimited
    // entry (0) is never counted.
    if (it->second.remaining > 0 && --it->second.remaining == 0) faults_.erase(it);
    return fault;
}

std::vector<std::pair<std::string, StoreFault>> StoreFaultTable::snapshot() const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, StoreFault>> result;
    for (const auto& [path, entry] : faults_) {
        StoreFault fault = entry.fault;
        fault.times = entry.remaining;
        result.emplace_back(path, fault);
    }
    return result;
}

}  // namespace store
