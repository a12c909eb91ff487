/*
 * Stores dictionary entries in a shared Storage that is copied before any write while other
 * Dictionary copies still point at it. Lookups scan the entry vector while it holds at most 16
 * entries and otherwise use a multimap from key hash to position, checking each candidate with
 * full equality so hash collisions are harmless. set appends or overwrites in place and keeps the
 * index in step; remove erases and rebuilds the index because later positions shift.
 */
#include "Platform/Foundation/Dictionary.h"

#include <functional>
#include <unordered_map>

#include "Platform/Foundation/Value.h"

namespace pf {
namespace {

const Value& nilValue() {
    // A shared nil returned by operator[] for missing keys, so callers get a reference that
    // outlives the call.
    static const Value nil;
    return nil;
}

// A string key hashes like the Value holding it, so lookups by string_view need no Value.
std::size_t stringKeyHash(std::string_view key) {
    return std::hash<std::string_view>{}(key);
}

}  // namespace

// Entries in insertion order, with a hash index once linear search would cost more.
struct Dictionary::Storage {
    static constexpr std::size_t kIndexThreshold = 16;

    std::vector<Entry> entries;
    std::unordered_multimap<std::size_t, std::size_t> index;  // key hash -> position

    template <class Key, class Equal>
    const Entry* findEntry(const Key& key, std::size_t hash, Equal equal) const {
        // Small dictionaries ignore the hash argument, so callers pass 0 and skip computing it.
        if (entries.size() <= kIndexThreshold) {
            for (const Entry& e : entries) {
                if (equal(e.first, key)) return &e;
            }
            return nullptr;
        }
        auto [first, last] = index.equal_range(hash);
        for (auto it = first; it != last; ++it) {
            if (equal(entries[it->second].first, key)) return &entries[it->second];
        }
        return nullptr;
    }

    const Entry* find(const Value& key) const {
        return findEntry(key, entries.size() > kIndexThreshold ? key.hash() : 0,
                         [](const Value& a, const Value& b) { return a == b; });
    }

    const Entry* find(std::string_view key) const {
        return findEntry(key, entries.size() > kIndexThreshold ? stringKeyHash(key) : 0,
                         [](const Value& a, std::string_view b) {
                             // Only string keys can match a string_view; keys of any other kind
                             // never compare equal here.
                             const std::string* s = a.string();
                             return s && *s == b;
                         });
    }

    void rebuildIndex() {
        index.clear();
        // Below the threshold the index stays empty, so it never holds stale positions after
        // shrinking.
        if (entries.size() <= kIndexThreshold) return;
        index.reserve(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) index.emplace(entries[i].first.hash(), i);
    }
};

Dictionary::Dictionary() = default;

Dictionary::Dictionary(std::initializer_list<Entry> entries) {
    for (const Entry& e : entries) set(e.first, e.second);
}

std::size_t Dictionary::size() const {
    return storage_ ? storage_->entries.size() : 0;
}

const Dictionary::Entry* Dictionary::begin() const {
    return storage_ ? storage_->entries.data() : nullptr;
}

const Dictionary::Entry* Dictionary::end() const {
    return storage_ ? storage_->entries.data() + storage_->entries.size() : nullptr;
}

const Value* Dictionary::find(const Value& key) const {
    if (!storage_) return nullptr;
    const Entry* e = storage_->find(key);
    return e ? &e->second : nullptr;
}

const Value* Dictionary::find(std::string_view key) const {
    if (!storage_) return nullptr;
    const Entry* e = storage_->find(key);
    return e ? &e->second : nullptr;
}

const Value& Dictionary::operator[](const Value& key) const {
    const Value* v = find(key);
    return v ? *v : nilValue();
}

const Value& Dictionary::operator[](std::string_view key) const {
    const Value* v = find(key);
    return v ? *v : nilValue();
}

Array Dictionary::keys() const {
    Array out;
    out.reserve(size());
    for (const Entry& e : *this) out.push_back(e.first);
    return out;
}

Array Dictionary::allValues() const {
    Array out;
    out.reserve(size());
    for (const Entry& e : *this) out.push_back(e.second);
    return out;
}

Dictionary::Storage& Dictionary::mutableStorage() {
    if (!storage_) {
        storage_ = std::make_shared<Storage>();
        storage_->entries.reserve(4);  // most dictionaries are small: spare them the first regrowths
    } else if (storage_.use_count() > 1) {
        storage_ = std::make_shared<Storage>(*storage_);
    }
    return *storage_;
}

void Dictionary::set(Value key, Value value) {
    if (value.isNil()) {
        remove(key);
        return;
    }
    Storage& s = mutableStorage();
    // find runs on storage that is no longer shared, so writing through the const pointer changes
    // only this dictionary.
    if (const Entry* existing = s.find(key)) {
        const_cast<Entry*>(existing)->second = std::move(value);
        return;
    }
    s.entries.emplace_back(std::move(key), std::move(value));
    // The 17th entry builds the whole index at once; each later entry adds only its own hash and
    // position.
    if (s.entries.size() == Storage::kIndexThreshold + 1) {
        s.rebuildIndex();
    } else if (s.entries.size() > Storage::kIndexThreshold) {
        s.index.emplace(s.entries.back().first.hash(), s.entries.size() - 1);
    }
}

bool Dictionary::remove(const Value& key) {
    // Checking first avoids copying shared storage when the key is absent.
    if (!find(key)) return false;
    Storage& s = mutableStorage();
    for (auto it = s.entries.begin(); it != s.entries.end(); ++it) {
        if (it->first == key) {
            s.entries.erase(it);
            break;
        }
    }
    // Erasing shifts later positions down by one, so the index is rebuilt; it empties again once
    // 16 or fewer entries remain.
    s.rebuildIndex();
    return true;
}

void Dictionary::clear() {
    storage_.reset();
}

bool Dictionary::operator==(const Dictionary& other) const {
    // Copies sharing one Storage are equal without comparing entries, as are two empty
    // dictionaries whose storage is null.
    if (storage_ == other.storage_) return true;
    if (size() != other.size()) return false;
    for (const Entry& e : *this) {
        const Value* theirs = other.find(e.first);
        if (!theirs || !(*theirs == e.second)) return false;
    }
    return true;
}

std::size_t Dictionary::hash() const {
    std::size_t h = size();
    // Entry terms are summed, so the result ignores order just as operator== does; each term mixes
    // key and value before the multiply, so swapping a key with its value usually changes it.
    for (const Entry& e : *this) h += (e.first.hash() * 31 + e.second.hash()) * 0x9e3779b97f4a7c15ull;
    return h;
}

std::string Dictionary::description(int indent) const {
    // Each level indents four spaces: at indent 1 the closing brace gets four spaces and each
    // entry eight.
    const std::string pad(static_cast<std::size_t>(indent) * 4, ' ');
    if (empty()) return "{}";
    std::string out = "{\n";
    for (const Entry& e : *this) {
        out += pad + "    " + e.first.description(indent + 1) + " = " +
               e.second.description(indent + 1) + ";\n";
    }
    return out + pad + "}";
}

}  // namespace pf
