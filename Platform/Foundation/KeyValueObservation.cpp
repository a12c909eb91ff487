/*
 * Implements key-path observation. observe creates an Observation, registers it in the observed
 * object's ObservationInfo under its first key, and builds child observations: one for each key
 * the first key depends on, and one for the rest of a dotted path on the first key's current
 * value. ObservationInfo::willChange and didChange call every observation registered for the
 * changing key. Children forward these before/after signals to their parent through a
 * ParentSignal. A root observation keeps its old value in a thread-local list between the two
 * calls and hands the finished change to its observer. cancel deactivates an observation,
 * unregisters it and cancels its children recursively.
 */
#include "Platform/Foundation/KeyValueObservation.h"

#include <algorithm>

#include "Platform/Foundation/Object.h"

namespace pf::detail {
namespace {

// Dependent keys may themselves have dependencies; a cycle among them stops here.
constexpr int kMaxDependencyDepth = 16;

// The before-change values of the observations whose change is in progress on this thread.
struct PendingChange {
    const Observation* observation;
    Value oldValue;
};
// Each willChange of a root observation on this thread adds one entry, and the matching didChange
// removes it by pointer, so nested changes simply stack.
thread_local std::vector<PendingChange> pendingChanges;

// Searches from the newest entry, so nested will/did pairs for one observation match innermost
// first. Returns nil when there is no entry, for example when the observation was registered
// between another thread's will and did snapshots. std::next(it).base() is the forward iterator to
// the same element.
Value takePendingOldValue(const Observation* observation) {
    for (auto it = pendingChanges.rbegin(); it != pendingChanges.rend(); ++it) {
        if (it->observation == observation) {
            Value old = std::move(it->oldValue);
            pendingChanges.erase(std::next(it).base());
            return old;
        }
    }
    return Value();
}

}  // namespace

std::shared_ptr<Observation> Observation::observe(const Ref<Object>& object, std::string keyPath,
                                                  ObservingOptions options, KeyValueObserver observer) {
    auto observation = make(object, std::move(keyPath), options, std::move(observer), nullptr, 0);
    // Runs after make has attached the children, carries no old value and has a new value only
    // when New was asked for.
    if (has(options, ObservingOptions::Initial)) {
        KeyValueChange change;
        if (has(options, ObservingOptions::New)) change.newValue = observation->currentValue();
        observation->deliver(change);
    }
    return observation;
}

Observation::Observation(const Ref<Object>& object, std::string keyPath, ObservingOptions options,
                         KeyValueObserver observer, ParentSignal parent, int depth)
    : object_(object),
      keyPath_(std::move(keyPath)),
      options_(options),
      observer_(std::move(observer)),
      parent_(std::move(parent)),
      depth_(depth) {
    // For "a.b.c", firstKey_ becomes "a" and rest_ becomes "b.c", which the rest child splits
    // again. Without a dot, firstKey_ is the whole path and rest_ stays empty.
    std::size_t dot = keyPath_.find('.');
    firstKey_ = keyPath_.substr(0, dot);
    if (dot != std::string::npos) rest_ = keyPath_.substr(dot + 1);
}

std::shared_ptr<Observation> Observation::make(const Ref<Object>& object, std::string keyPath,
                                               ObservingOptions options, KeyValueObserver observer,
                                               ParentSignal parent, int depth) {
    std::shared_ptr<Observation> observation(new Observation(
        object, std::move(keyPath), options, std::move(observer), std::move(parent), depth));
    // attach needs shared_from_this, which does not work inside the constructor, so it runs only
    // after the shared_ptr exists.
    observation->attach(object);
    return observation;
}

void Observation::attach(const Ref<Object>& object) {
    object->observationInfo(true)->add(shared_from_this());
    // Captured weakly because the parent owns its children; a strong capture in the child's
    // parent_ would form an ownership cycle.
    std::weak_ptr<Observation> weakSelf = weak_from_this();
    auto signal = [weakSelf](bool isPrior) {
        if (auto self = weakSelf.lock()) isPrior ? self->willChange() : self->didChange();
    };
    std::lock_guard lock(mutex_);
    // Each dependency level adds one to the depth, so cyclic dependentKey declarations end after
    // 16 levels.
    if (depth_ < kMaxDependencyDepth) {
        for (std::string& path : object->objectClass().keyPathsAffecting(firstKey_)) {
            // A child with a parent only forwards signals, so its options and its missing observer
            // never produce deliveries.
            dependencyChildren_.push_back(
                make(object, std::move(path), ObservingOptions::Prior, nullptr, signal, depth_ + 1));
        }
    }
    if (!rest_.empty()) linkRest(object);
}

// Observes the rest of the path on the current value of the first key (when it is an
// object). Called with mutex_ held.
void Observation::linkRest(const Ref<Object>& object) {
    Ref<Object> target = object->valueForKey(firstKey_).object();
    // Relinks only when the first key's value is a different object; two null targets mean there
    // is nothing to link.
    if (target.get() == restTarget_ && (restChild_ || !target)) return;
    // Cancelling unregisters the old child from the previous target, so later changes there are no
    // longer reported.
    if (restChild_) restChild_->cancel();
    restChild_.reset();
    restTarget_ = target.get();
    if (!target) return;
    std::weak_ptr<Observation> weakSelf = weak_from_this();
    restChild_ = make(target, rest_, ObservingOptions::Prior, nullptr,
                      [weakSelf](bool isPrior) {
                          if (auto self = weakSelf.lock()) isPrior ? self->willChange() : self->didChange();
                      },
                      depth_);
}

Value Observation::currentValue() const {
    Ref<Object> object = object_.lock();
    return object ? object->valueForKeyPath(keyPath_) : Value();
}

void Observation::willChange() {
    if (!active_.load(std::memory_order_acquire)) return;
    if (parent_) {
        parent_(true);
        return;
    }
    Value old;
    // Read before the change happens; the entry is pushed even when it is nil, so didChange always
    // finds its pair.
    if (has(options_, ObservingOptions::Old)) old = currentValue();
    if (has(options_, ObservingOptions::Prior)) {
        KeyValueChange change;
        change.isPrior = true;
        change.oldValue = old;
        deliver(change);
    }
    pendingChanges.push_back({this, std::move(old)});
}

void Observation::didChange() {
    if (!active_.load(std::memory_order_acquire)) {
        // Still removes the entry, so an observation cancelled between its will and did leaves
        // nothing behind in the thread-local list.
        takePendingOldValue(this);
        return;
    }
    // Relinking after every change keeps the rest child on the current value of the first key.
    // linkRest returns at once when that value is unchanged.
    if (!rest_.empty()) {
        if (Ref<Object> object = object_.lock()) {
            std::lock_guard lock(mutex_);
            linkRest(object);
        }
    }
    if (parent_) {
        parent_(false);
        return;
    }
    KeyValueChange change;
    change.oldValue = takePendingOldValue(this);
    if (has(options_, ObservingOptions::New)) change.newValue = currentValue();
    deliver(change);
}

void Observation::deliver(const KeyValueChange& change) {
    // Checked again because an observer earlier in the same snapshot may have cancelled this one.
    if (!observer_ || !active_.load(std::memory_order_acquire)) return;
    Ref<Object> object = object_.lock();
    if (!object) return;
    observer_(object, keyPath_, change);
}

void Observation::cancel() {
    // The exchange lets only the first caller proceed, so repeated or concurrent cancels are
    // harmless.
    if (!active_.exchange(false, std::memory_order_acq_rel)) return;
    if (Ref<Object> object = object_.lock()) {
        if (ObservationInfo* info = object->observationInfo(false)) info->remove(this);
    }
    std::shared_ptr<Observation> rest;
    std::vector<std::shared_ptr<Observation>> dependencies;
    {
        std::lock_guard lock(mutex_);
        rest = std::move(restChild_);
        dependencies = std::move(dependencyChildren_);
    }
    // Children are cancelled outside mutex_, so no lock of this observation is held while they
    // take their own locks.
    if (rest) rest->cancel();
    for (auto& child : dependencies) child->cancel();
}

void ObservationInfo::add(const std::shared_ptr<Observation>& observation) {
    std::lock_guard lock(mutex_);
    auto found = byKey_.find(observation->firstKey());
    if (found == byKey_.end()) found = byKey_.emplace(observation->firstKey(), std::vector<std::shared_ptr<Observation>>()).first;
    found->second.push_back(observation);
}

void ObservationInfo::remove(const Observation* observation) {
    std::lock_guard lock(mutex_);
    auto found = byKey_.find(observation->firstKey());
    if (found == byKey_.end()) return;
    auto& list = found->second;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [observation](const auto& o) { return o.get() == observation; }),
               list.end());
    // Empty lists are dropped so the map holds only keys that are observed.
    if (list.empty()) byKey_.erase(found);
}

// Returns a copy so notifications run without the lock; observers may add or remove observations
// meanwhile. The copied shared_ptrs keep every observation alive through the loop.
std::vector<std::shared_ptr<Observation>> ObservationInfo::snapshot(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto found = byKey_.find(key);
    if (found == byKey_.end()) return {};
    return found->second;
}

void ObservationInfo::willChange(std::string_view key) {
    for (const auto& observation : snapshot(key)) observation->willChange();
}

void ObservationInfo::didChange(std::string_view key) {
    for (const auto& observation : snapshot(key)) observation->didChange();
}

}  // namespace pf::detail
