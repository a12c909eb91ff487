#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pf {

class Value;
class Array;

// Key-value pairs with distinct keys (by value equality). Iteration follows insertion
// order, so it is deterministic. Copy on write like Array; not synchronised.
class Dictionary {
public:
    using Entry = std::pair<Value, Value>;

    Dictionary();
    Dictionary(std::initializer_list<Entry> entries);

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    const Entry* begin() const;
    const Entry* end() const;

    // The value for a key, or nullptr.
    const Value* find(const Value& key) const;
    const Value* find(std::string_view key) const;
    // The value for a key, or nil.
    const Value& operator[](const Value& key) const;
    const Value& operator[](std::string_view key) const;
    const Value& operator[](const char* key) const { return (*this)[std::string_view(key)]; }
    bool contains(const Value& key) const { return find(key) != nullptr; }
    Array keys() const;
    Array allValues() const;

    // Stores a value under a key; a nil value removes the key.
    void set(Value key, Value value);
    bool remove(const Value& key);
    void clear();

    // Equal when both map equal keys to equal values, whatever the order.
    bool operator==(const Dictionary& other) const;
    std::size_t hash() const;
    std::string description(int indent = 0) const;

private:
    struct Storage;
    Storage& mutableStorage();
    std::shared_ptr<Storage> storage_;
};

}  // namespace pf
