#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "Platform/Foundation/Class.h"

namespace pf {

// The classes a decoder may produce at one place: a value passes when its class is one of
// them or a subclass of one. A container class listed together with element classes
// admits containers whose members are again of the listed classes. Immutable value type.
class ClassSet {
public:
    ClassSet() = default;
    ClassSet(std::initializer_list<const Class*> classes);
    ClassSet(const Class& cls) : classes_{&cls} {}

    ClassSet& add(const Class& cls);
    ClassSet& add(const ClassSet& other);
    bool allows(const Class& cls) const;
    bool empty() const { return classes_.empty(); }
    const std::vector<const Class*>& classes() const { return classes_; }
    bool operator==(const ClassSet& other) const;
    // "{Array, String}"
    std::string description() const;

private:
    std::vector<const Class*> classes_;
};

}  // namespace pf
