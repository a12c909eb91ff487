/*
 * Keeps set members in a vector that copies share until one of them changes, and that copy is made
 * only when the storage is shared. Up to eight members, lookups scan the vector; past that they go
 * through a multimap from hash to position. insert keeps that index current by appending one
 * entry, while remove rebuilds it. Equality ignores member order, and the hash adds one term per
 * member, so order never changes it.
 */
#include "Platform/Foundation/Set.h"

#include <unordered_map>

#include "Platform/Foundation/Value.h"

namespace pf {

// Members in insertion order, with a hash index once the set is large enough for linear
// search to cost more than hashing.
struct Set::Storage {
    // With 8 members or fewer the index stays empty and find scans; the 9th insert builds it.
    static constexpr std::size_t kIndexThreshold = 8;

    std::vector<Value> items;
    std::unordered_multimap<std::size_t, std::size_t> index;  // hash -> position

    const Value* find(const Value& value) const {
        if (items.size() <= kIndexThreshold) {
            for (const Value& item : items) {
                if (item == value) return &item;
            }
            return nullptr;
        }
        // Unequal values can share a hash, so each candidate position is still compared by value.
        auto [first, last] = index.equal_range(value.hash());
        for (auto it = first; it != last; ++it) {
            if (items[it->second] == value) return &items[it->second];
        }
        return nullptr;
    }

    void rebuildIndex() {
        index.clear();
        // Shrinking to eight or fewer members leaves the index empty, matching find's linear
        // branch.
        if (items.size() <= kIndexThreshold) return;
        index.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) index.emplace(items[i].hash(), i);
    }
};

Set::Set() = default;

Set::Set(std::initializer_list<Value> values) {
    for (const Value& v : values) insert(v);
}

std::size_t Set::size() const {
    return storage_ ? storage_->items.size() : 0;
}

const Value* Set::begin() const {
    return values().data();
}

const Value* Set::end() const {
    return values().data() + size();
}

const std::vector<Value>& Set::values() const {
    static const std::vector<Value> empty;
    return storage_ ? storage_->items : empty;
}

bool Set::contains(const Value& value) const {
    return storage_ && storage_->find(value) != nullptr;
}

Set::Storage& Set::mutableStorage() {
    if (!storage_) {
        storage_ = std::make_shared<Storage>();
    } else if (storage_.use_count() > 1) {
        storage_ = std::make_shared<Storage>(*storage_);
    }
    return *storage_;
}

bool Set::insert(Value value) {
    if (contains(value)) return false;
    Storage& s = mutableStorage();
    const std::size_t hash = value.hash();
    s.items.push_back(std::move(value));
    // The 9th member is where find switches to the index, so the index is built from all items;
    // after that each insert adds only its own position, e.g. the 10th member gets position 9.
    if (s.items.size() == Storage::kIndexThreshold + 1) {
        s.rebuildIndex();
    } else if (s.items.size() > Storage::kIndexThreshold) {
        s.index.emplace(hash, s.items.size() - 1);
    }
    return true;
}

bool Set::remove(const Value& value) {
    if (!contains(value)) return false;
    Storage& s = mutableStorage();
    for (auto it = s.items.begin(); it != s.items.end(); ++it) {
        if (*it == value) {
            s.items.erase(it);
            break;
        }
    }
    // Erasing shifts every later position down by one, so stored positions go stale and the whole
    // index is rebuilt.
    s.rebuildIndex();
    return true;
}

void Set::clear() {
    storage_.reset();
}

bool Set::operator==(const Set& other) const {
    // Shared storage, including both being null, means equal without walking the members.
    if (storage_ == other.storage_) return true;
    if (size() != other.size()) return false;
    for (const Value& v : values()) {
        if (!other.contains(v)) return false;
    }
    return true;
}

std::size_t Set::hash() const {
    std::size_t h = size();
    for (const Value& v : values()) h += v.hash() * 0x9e3779b97f4a7c15ull;  // order-independent
    return h;
}

std::string Set::description(int indent) const {
    const std::string pad(static_cast<std::size_t>(indent) * 4, ' ');
    if (empty()) return "{()}";
    std::string out = "{(\n";
    for (std::size_t i = 0; i < size(); ++i) {
        out += pad + "    " + values()[i].description(indent + 1);
        out += i + 1 < size() ? ",\n" : "\n";
    }
    return out + pad + ")}";
}

}  // namespace pf
