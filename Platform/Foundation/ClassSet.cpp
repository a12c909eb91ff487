/*
 * Holds class pointers compared by identity, keeping up to six inline and moving all of them into
 * overflow_ once a seventh arrives; classes() picks the live store from size_ alone. add skips
 * duplicates, so size_ counts distinct classes, which lets operator== test only size and
 * containment, while allows widens membership to subclasses.
 */
#include "Platform/Foundation/ClassSet.h"

#include <algorithm>

namespace pf {

ClassSet::ClassSet(std::initializer_list<const Class*> classes) {
    // Null pointers in the list are skipped rather than stored.
    for (const Class* c : classes) {
        if (c) add(*c);
    }
}

std::span<const Class* const> ClassSet::classes() const {
    if (size_ <= kInline) return {inline_.data(), size_};
    return {overflow_.data(), overflow_.size()};
}

bool ClassSet::contains(const Class& cls) const {
    for (const Class* c : classes()) {
        if (c == &cls) return true;
    }
    return false;
}

ClassSet& ClassSet::add(const Class& cls) {
    if (contains(cls)) return *this;
    if (size_ < kInline) {
        inline_[size_++] = &cls;
        return *this;
    }
    // On the seventh distinct class the six inline pointers are copied over first, so overflow_
    // then holds every member in insertion order.
    if (size_ == kInline) overflow_.assign(inline_.begin(), inline_.end());
    overflow_.push_back(&cls);
    ++size_;
    return *this;
}

ClassSet& ClassSet::add(const ClassSet& other) {
    for (const Class* c : other.classes()) add(*c);
    return *this;
}

bool ClassSet::allows(const Class& cls) const {
    for (const Class* allowed : classes()) {
        if (cls.isSubclassOf(*allowed)) return true;
    }
    return false;
}

bool ClassSet::operator==(const ClassSet& other) const {
    if (size_ != other.size_) return false;
    for (const Class* c : classes()) {
        if (!other.contains(*c)) return false;
    }
    return true;
}

std::string ClassSet::description() const {
    std::string out = "{";
    for (const Class* c : classes()) {
        if (out.size() > 1) out += ", ";
        out += c->name();
    }
    return out + "}";
}

}  // namespace pf
