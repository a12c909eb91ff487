/*
 * A process-wide registry maps class names to owned Class objects, guarded by a shared_mutex.
 * Lookups take a shared lock and registration takes an exclusive one; registering a duplicate name
 * is fatal. Property and affecting-key-path lookups walk from a class up its superclass chain, so
 * an entry in a subclass hides one of the same key above it. The built-in value classes register
 * lazily on their first call, each as a direct subclass of Object's class.
 */
#include "Platform/Foundation/Class.h"

#include <mutex>
#include <shared_mutex>

#include "Platform/Foundation/Assert.h"
#include "Platform/Foundation/Object.h"

namespace pf {
namespace {

// is_transparent together with std::equal_to<> lets find take a string_view without building a
// std::string.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Registry {
    std::shared_mutex mutex;
    std::unordered_map<std::string, std::unique_ptr<Class>, NameHash, std::equal_to<>> classes;
};

Registry& registry() {
    static Registry* instance = new Registry();  // never destroyed: classes outlive statics
    return *instance;
}

const Class& builtin(const char* name) {
    return Class::registerClass(std::make_unique<Class>(name, &Object::staticClass()));
}

}  // namespace

Class::Class(std::string name, const Class* superclass)
    : name_(std::move(name)), superclass_(superclass) {}

bool Class::isSubclassOf(const Class& other) const {
    for (const Class* c = this; c; c = c->superclass_) {
        if (c == &other) return true;
    }
    return false;
}

const PropertyInfo* Class::property(std::string_view key) const {
    for (const Class* c = this; c; c = c->superclass_) {
        auto found = c->propertyIndex_.find(key);
        if (found != c->propertyIndex_.end()) return &c->properties_[found->second];
    }
    return nullptr;
}

std::vector<std::string> Class::propertyKeys() const {
    // Superclass keys come first, in their own order, and a key the subclass declares again is not
    // added twice. For example, Base with a, b and Sub with b, c gives a, b, c.
    std::vector<std::string> keys = superclass_ ? superclass_->propertyKeys() : std::vector<std::string>();
    for (const PropertyInfo& p : properties_) {
        bool inherited = false;
        for (const std::string& k : keys) inherited = inherited || k == p.key;
        if (!inherited) keys.push_back(p.key);
    }
    return keys;
}

std::vector<std::string> Class::keyPathsAffecting(std::string_view key) const {
    for (const Class* c = this; c; c = c->superclass_) {
        auto found = c->affectingKeyPaths_.find(key);
        // The first class up the chain that has an entry wins, even if its list is empty.
        if (found != c->affectingKeyPaths_.end()) return found->second;
    }
    return {};
}

const Class* Class::named(std::string_view name) {
    Registry& r = registry();
    std::shared_lock lock(r.mutex);
    auto found = r.classes.find(name);
    return found == r.classes.end() ? nullptr : found->second.get();
}

const Class& Class::registerClass(std::unique_ptr<Class> cls) {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    // The slot is reserved under the lock before cls is moved, so a duplicate name is found while
    // cls is still intact. cls->name() is evaluated before the move.
    auto [it, inserted] = r.classes.try_emplace(cls->name(), nullptr);
    if (!inserted) PF_FATAL("Two classes registered with the name " + cls->name());
    it->second = std::move(cls);
    return *it->second;
}

// A function-local static registers each built-in once, with thread-safe initialisation, on first
// use. A class registered earlier under the same name makes this call fatal.
const Class& Class::string() { static const Class& c = builtin("String"); return c; }
const Class& Class::number() { static const Class& c = builtin("Number"); return c; }
const Class& Class::data() { static const Class& c = builtin("Data"); return c; }
const Class& Class::date() { static const Class& c = builtin("Date"); return c; }
const Class& Class::url() { static const Class& c = builtin("URL"); return c; }
const Class& Class::uuid() { static const Class& c = builtin("UUID"); return c; }
const Class& Class::array() { static const Class& c = builtin("Array"); return c; }
const Class& Class::set() { static const Class& c = builtin("Set"); return c; }
const Class& Class::dictionary() { static const Class& c = builtin("Dictionary"); return c; }
const Class& Class::null() { static const Class& c = builtin("Null"); return c; }

}  // namespace pf
