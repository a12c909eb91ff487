#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "Platform/Foundation/Class.h"

namespace pf {

// The classes a decoder may produce at one place: a value passes when its class is one of
// them or a subclass of one. A container class listed together with element classes
// admits containers whose members are again of the listed classes. Small sets live inline,
// so making one per decoded field costs no allocation. Immutable value type once built.
class ClassSet {
public:
    ClassSet() = default;
    ClassSet(std::initializer_list<const Class*> classes);
    ClassSet(const Class& cls) { add(cls); }

    ClassSet& add(const Class& cls);
    ClassSet& add(const ClassSet& other);
    bool allows(const Class& cls) const;
    bool contains(const Class& cls) const;
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    std::span<const Class* const> classes() const;
    bool operator==(const ClassSet& other) const;
    // "{Array, String}"
    std::string description() const;

private:
    static constexpr std::size_t kInline = 6;
    std::array<const Class*, kInline> inline_{};
    std::vector<const Class*> overflow_;  // all members once there are more than kInline
    std::size_t size_ = 0;
};

}  // namespace pf
