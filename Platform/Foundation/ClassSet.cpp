#include "Platform/Foundation/ClassSet.h"

#include <algorithm>

namespace pf {

ClassSet::ClassSet(std::initializer_list<const Class*> classes) {
    for (const Class* c : classes) {
        if (c) add(*c);
    }
}

ClassSet& ClassSet::add(const Class& cls) {
    if (std::find(classes_.begin(), classes_.end(), &cls) == classes_.end()) classes_.push_back(&cls);
    return *this;
}

ClassSet& ClassSet::add(const ClassSet& other) {
    for (const Class* c : other.classes_) add(*c);
    return *this;
}

bool ClassSet::allows(const Class& cls) const {
    for (const Class* allowed : classes_) {
        if (cls.isSubclassOf(*allowed)) return true;
    }
    return false;
}

bool ClassSet::operator==(const ClassSet& other) const {
    if (classes_.size() != other.classes_.size()) return false;
    return std::all_of(classes_.begin(), classes_.end(), [&](const Class* c) {
        return std::find(other.classes_.begin(), other.classes_.end(), c) != other.classes_.end();
    });
}

std::string ClassSet::description() const {
    std::string out = "{";
    for (std::size_t i = 0; i < classes_.size(); ++i) {
        if (i) out += ", ";
        out += classes_[i]->name();
    }
    return out + "}";
}

}  // namespace pf
