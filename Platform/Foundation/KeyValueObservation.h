#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/Foundation/KeyValueChange.h"
#include "Platform/Foundation/ObservationToken.h"
#include "Platform/Foundation/Ref.h"
#include "Platform/Foundation/Value.h"

namespace pf {
class Object;
}

namespace pf::detail {

// One registered observation of a key path "first.rest" on an object. It is notified
// when `first` changes on the object; for the rest of the path it keeps a child
// observation on the current value of `first`, relinked whenever that value changes;
// for keys that `first` depends on it keeps one child observation each. Children
// report to their parent, which turns their before/after signals into its own.
//
// Thread rule: thread-safe. Notifications run synchronously on the changing thread and
// never under a lock; the before-change state is kept per thread, so will/did pairs made
// on different threads don't mix.
class Observation : public std::enable_shared_from_this<Observation> {
public:
    // Receives the before (isPrior) and after signals of a child.
    using ParentSignal = std::function<void(bool isPrior)>;

    static std::shared_ptr<Observation> observe(const Ref<Object>& object, std::string keyPath,
                                                ObservingOptions options, KeyValueObserver observer);

    void willChange();
    void didChange();
    void cancel();
    const std::string& firstKey() const { return firstKey_; }

private:
    Observation(const Ref<Object>& object, std::string keyPath, ObservingOptions options,
                KeyValueObserver observer, ParentSignal parent, int depth);
    static std::shared_ptr<Observation> make(const Ref<Object>& object, std::string keyPath,
                                             ObservingOptions options, KeyValueObserver observer,
                                             ParentSignal parent, int depth);
    void attach(const Ref<Object>& object);
    void linkRest(const Ref<Object>& object);
    Value currentValue() const;
    void deliver(const KeyValueChange& change);

    WeakRef<Object> object_;
    const std::string keyPath_;
    std::string firstKey_;
    std::string rest_;
    const ObservingOptions options_;
    const KeyValueObserver observer_;
    const ParentSignal parent_;
    const int depth_;
    std::atomic<bool> active_{true};

    std::mutex mutex_;  // guards the children
    std::shared_ptr<Observation> restChild_;
    const Object* restTarget_ = nullptr;
    std::vector<std::shared_ptr<Observation>> dependencyChildren_;
};

// The observations registered on one object, by first key. Owned by the object.
// Thread rule: thread-safe; the lists are snapshotted under the lock and notified outside.
class ObservationInfo {
public:
    void add(const std::shared_ptr<Observation>& observation);
    void remove(const Observation* observation);
    void willChange(std::string_view key);
    void didChange(std::string_view key);

private:
    std::vector<std::shared_ptr<Observation>> snapshot(std::string_view key);

    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::mutex mutex_;
    std::unordered_map<std::string, std::vector<std::shared_ptr<Observation>>, StringHash,
                       std::equal_to<>>
        byKey_;
};

}  // namespace pf::detail
