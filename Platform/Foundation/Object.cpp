/*
 * Root-class behavior for the runtime's objects: class registration, identity hashing and
 * description, key-value coding by key and by dotted key path, and the per-object observation
 * record. Lookups go through the dynamic class's property table via objectClass(), so base-class
 * code finds a subclass's registered properties; keys without a property fall to the undefined-key
 * hooks, which end the program. The observation record is created on demand, installed with a
 * compare-exchange and freed with the object; change notifications do nothing until it exists.
 */
#include "Platform/Foundation/Object.h"

#include <cstdio>
#include <functional>

#include "Platform/Foundation/Assert.h"
#include "Platform/Foundation/KeyValueObservation.h"

namespace pf {
namespace {

// Splits "a.b.c" into "a" and "b.c".
std::pair<std::string_view, std::string_view> splitKeyPath(std::string_view keyPath) {
    std::size_t dot = keyPath.find('.');
    // With no dot the rest is empty, which ends the key-path walk.
    if (dot == std::string_view::npos) return {keyPath, {}};
    return {keyPath.substr(0, dot), keyPath.substr(dot + 1)};
}

// One step of a key path through any value: objects answer by key-value coding,
// dictionaries by their entry for the key; anything else has no such key.
Value valueOf(const Value& container, std::string_view key) {
    // Anything that is neither an object nor a dictionary yields nil, which stops the walk in
    // valueForKeyPath.
    if (Ref<Object> object = container.object()) return object->valueForKey(key);
    if (const Dictionary* dictionary = container.dictionary()) return (*dictionary)[key];
    return Value();
}

}  // namespace

const Class& Object::staticClass() {
    // A function-local static, so the class is built and registered once, on first use, with no
    // superclass.
    static const Class& cls = ClassBuilder<Object>("Object", nullptr).registerClass();
    return cls;
}

const Class& Object::objectClass() const {
    return staticClass();
}

[[maybe_unused]] static const ClassRegistration objectClassRegistration{&Object::staticClass};

// The observation record is owned by the object; the pointer is null if nothing ever observed it.
Object::~Object() {
    delete observationInfo_.load(std::memory_order_acquire);
}

// Address-based, matching identity equality: two distinct objects differ even with equal fields.
std::size_t Object::hash() const {
    return std::hash<const void*>{}(this);
}

std::string Object::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + className() + ": " + address + ">";
}

Value Object::valueForKey(std::string_view key) const {
    if (const PropertyInfo* p = objectClass().property(key)) return p->get(*this);
    return valueForUndefinedKey(key);
}

bool Object::setValueForKey(const Value& value, std::string_view key) {
    const PropertyInfo* p = objectClass().property(key);
    // A property with no setter, like a readonly one, is treated as an undefined key.
    if (!p || !p->set) return setValueForUndefinedKey(value, key);
    return p->set(*this, value);
}

Value Object::valueForKeyPath(std::string_view keyPath) const {
    auto [first, rest] = splitKeyPath(keyPath);
    // The first key always goes through key-value coding, so an unknown one is fatal; the loop
    // stops at the first nil, e.g. "buddy.buddy.name" with no buddy's buddy gives nil.
    Value value = valueForKey(first);
    while (!rest.empty() && !value.isNil()) {
        auto [next, remaining] = splitKeyPath(rest);
        value = valueOf(value, next);
        rest = remaining;
    }
    return value;
}

bool Object::setValueForKeyPath(const Value& value, std::string_view keyPath) {
    // Splits at the last dot: "buddy.age" resolves "buddy" and sets "age" on it; a target that is
    // nil or not an object gives false.
    std::size_t dot = keyPath.rfind('.');
    if (dot == std::string_view::npos) return setValueForKey(value, keyPath);
    Ref<Object> target = valueForKeyPath(keyPath.substr(0, dot)).object();
    return target && target->setValueForKey(value, keyPath.substr(dot + 1));
}

Value Object::valueForUndefinedKey(std::string_view key) const {
    // Ends the program with the message the death tests match.
    PF_FATAL("[<" + className() + "> valueForUndefinedKey:]: this class is not key value "
             "coding-compliant for the key " + std::string(key) + ".");
}

bool Object::setValueForUndefinedKey(const Value&, std::string_view key) {
    PF_FATAL("[<" + className() + "> setValue:forUndefinedKey:]: this class is not key value "
             "coding-compliant for the key " + std::string(key) + ".");
}

ObservationToken Object::addObserver(std::string keyPath, ObservingOptions options,
                                     KeyValueObserver observer) {
    // The lock fails unless some Ref owns the object, since it needs a shared owner for the
    // observation.
    Ref<Object> self = weak_from_this().lock();
    if (!self) PF_FATAL("Only objects owned by pf::Ref can be observed (" + className() + ")");
    return ObservationToken(
        detail::Observation::observe(self, std::move(keyPath), options, std::move(observer)));
}

void Object::willChangeValueForKey(std::string_view key) {
    // A missing record means nothing ever observed this object, so there is no one to notify.
    if (detail::ObservationInfo* info = observationInfo_.load(std::memory_order_acquire))
        info->willChange(key);
}

void Object::didChangeValueForKey(std::string_view key) {
    if (detail::ObservationInfo* info = observationInfo_.load(std::memory_order_acquire))
        info->didChange(key);
}

// The acquire loads pair with the successful exchange, so any thread that sees the pointer sees a
// fully built record.
detail::ObservationInfo* Object::observationInfo(bool create) {
    detail::ObservationInfo* info = observationInfo_.load(std::memory_order_acquire);
    if (info || !create) return info;
    auto* fresh = new detail::ObservationInfo();
    // On failure the exchange stores the installed record into info, which the loser then returns.
    if (observationInfo_.compare_exchange_strong(info, fresh, std::memory_order_acq_rel)) return fresh;
    delete fresh;  // another thread installed one first
    return info;
}

// The root class encodes nothing and decodes successfully.
void Object::encodeWithCoder(KeyedArchiver&) const {}

bool Object::initWithCoder(KeyedUnarchiver&) {
    return true;
}

}  // namespace pf
