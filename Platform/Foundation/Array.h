#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf {

class Value;

// An ordered list of values with value semantics: copies share storage until one of them
// is changed (copy on write). Not synchronised: share copies between threads, not one
// instance that a thread is changing.
class Array {
public:
    Array();
    Array(std::initializer_list<Value> values);
    explicit Array(std::vector<Value> values);

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    const Value& operator[](std::size_t index) const;  // the index must be in range
    const Value* begin() const;
    const Value* end() const;
    const std::vector<Value>& values() const;
    bool contains(const Value& value) const;
    std::optional<std::size_t> indexOf(const Value& value) const;

    void reserve(std::size_t capacity);
    void push_back(Value value);
    void insert(std::size_t index, Value value);  // index may equal size()
    void set(std::size_t index, Value value);
    void removeAt(std::size_t index);
    void clear();

    bool operator==(const Array& other) const;
    std::size_t hash() const;
    std::string description(int indent = 0) const;

private:
    std::vector<Value>& mutableValues();
    std::shared_ptr<std::vector<Value>> storage_;
};

}  // namespace pf
