#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace pf {

class Value;

// An unordered collection of distinct values (by value equality). Iteration follows
// insertion order, so it is deterministic. Copy on write like Array; not synchronised.
class Set {
public:
    Set();
    Set(std::initializer_list<Value> values);

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    const Value* begin() const;
    const Value* end() const;
    const std::vector<Value>& values() const;
    bool contains(const Value& value) const;

    bool insert(Value value);  // false when an equal value is already a member
    bool remove(const Value& value);
    void clear();

    // Equal when both hold equal members, whatever the order.
    bool operator==(const Set& other) const;
    std::size_t hash() const;
    std::string description(int indent = 0) const;

private:
    struct Storage;
    Storage& mutableStorage();
    std::shared_ptr<Storage> storage_;
};

}  // namespace pf
