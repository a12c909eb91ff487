/*
 * Array keeps its values in a shared_ptr to a vector that copies share. A null pointer stands for
 * the empty array, and readers go through values(), which substitutes one static empty vector.
 * Every mutator goes through mutableValues(). It allocates on the first write and copies the
 * vector while another Array still shares it, so a change never shows through other copies.
 */
#include "Platform/Foundation/Array.h"

#include "Platform/Foundation/Assert.h"
#include "Platform/Foundation/Value.h"

namespace pf {
namespace {

// A function-local static, so an empty Array can hand out a vector reference without allocating
// storage of its own.
const std::vector<Value>& emptyValues() {
    static const std::vector<Value> empty;
    return empty;
}

}  // namespace

Array::Array() = default;

Array::Array(std::initializer_list<Value> values)
    : storage_(std::make_shared<std::vector<Value>>(values)) {}

Array::Array(std::vector<Value> values)
    : storage_(std::make_shared<std::vector<Value>>(std::move(values))) {}

std::size_t Array::size() const {
    return storage_ ? storage_->size() : 0;
}

const Value& Array::operator[](std::size_t index) const {
    PF_ASSERT(index < size());
    return (*storage_)[index];
}

const Value* Array::begin() const {
    return values().data();
}

const Value* Array::end() const {
    return values().data() + size();
}

const std::vector<Value>& Array::values() const {
    return storage_ ? *storage_ : emptyValues();
}

bool Array::contains(const Value& value) const {
    return indexOf(value).has_value();
}

std::optional<std::size_t> Array::indexOf(const Value& value) const {
    const auto& items = values();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] == value) return i;
    }
    return std::nullopt;
}

// A use_count above 1 means another Array shares this vector, so it is copied before the write.
// For example, after b = a, b.push_back(x) gives b its own vector and a keeps its old size.
std::vector<Value>& Array::mutableValues() {
    if (!storage_) {
        storage_ = std::make_shared<std::vector<Value>>();
    } else if (storage_.use_count() > 1) {
        storage_ = std::make_shared<std::vector<Value>>(*storage_);
    }
    return *storage_;
}

void Array::reserve(std::size_t capacity) {
    mutableValues().reserve(capacity);
}

void Array::push_back(Value value) {
    mutableValues().push_back(std::move(value));
}

void Array::insert(std::size_t index, Value value) {
    PF_ASSERT(index <= size());
    auto& items = mutableValues();
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
}

void Array::set(std::size_t index, Value value) {
    PF_ASSERT(index < size());
    mutableValues()[index] = std::move(value);
}

void Array::removeAt(std::size_t index) {
    PF_ASSERT(index < size());
    auto& items = mutableValues();
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
}

void Array::clear() {
    // Drops this array's reference instead of clearing the vector, so copies that share it keep
    // their values.
    storage_.reset();
}

bool Array::operator==(const Array& other) const {
    // Arrays sharing the same vector, including two empty arrays whose pointers are both null, are
    // equal without comparing elements.
    return storage_ == other.storage_ || values() == other.values();
}

std::size_t Array::hash() const {
    // Starts from the size. Each step multiplies by 1000003 and XORs in the element's hash, so
    // order counts: (x, y) and (y, x) usually hash differently.
    std::size_t h = size();
    for (const Value& v : values()) h = h * 1000003u ^ v.hash();
    return h;
}

std::string Array::description(int indent) const {
    if (empty()) return "()";
    const std::string pad(static_cast<std::size_t>(indent) * 4, ' ');
    std::string out = "(\n";
    for (std::size_t i = 0; i < size(); ++i) {
        out += pad + "    " + (*this)[i].description(indent + 1);
        out += i + 1 < size() ? ",\n" : "\n";
    }
    return out + pad + ")";
}

}  // namespace pf
