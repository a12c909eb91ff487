#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/Foundation/Class.h"
#include "Platform/Foundation/Ref.h"
#include "Platform/Foundation/ValueTraits.h"

namespace pf {

// Builds the Class of T once, at its first use (see PF_DEFINE_CLASS): the factory used
// by decoders, key-value coding properties, dependent keys and the secure-coding flag.
// Used only while the class is being registered; not shared between threads.
template <class T>
class ClassBuilder {
public:
    ClassBuilder(std::string name, const Class* superclass)
        : class_(std::make_unique<Class>(std::move(name), superclass)) {
        if (superclass) class_->supportsSecureCoding_ = superclass->supportsSecureCoding();
        if constexpr (ObjectAccess::canMake<T>) class_->factory_ = &makeInstance;
    }

    template <class F>
    ClassBuilder& configure(F&& configuration) {
        configuration(*this);
        return *this;
    }

    const Class& registerClass() { return Class::registerClass(std::move(class_)); }

    // A read-write property backed by a member; the generated setter notifies observers.
    template <class V>
    ClassBuilder& property(std::string key, V T::*member) {
        add(PropertyInfo{
            key,
            [member](const Object& o) { return ValueTraits<V>::toValue(self(o).*member); },
            [member, key](Object& o, const Value& v) {
                auto typed = ValueTraits<V>::fromValue(v);
                if (!typed) return false;
                T& object = self(o);
                object.willChangeValueForKey(key);
                object.*member = std::move(*typed);
                object.didChangeValueForKey(key);
                return true;
            }});
        return *this;
    }

    // A property with accessor methods; the setter must notify observers itself (see
    // Object::changeValueForKey).
    template <class G, class S>
    ClassBuilder& property(std::string key, G (T::*getter)() const, void (T::*setter)(S)) {
        using V = std::remove_cvref_t<G>;
        add(PropertyInfo{
            std::move(key),
            [getter](const Object& o) { return ValueTraits<V>::toValue((self(o).*getter)()); },
            [setter](Object& o, const Value& v) {
                auto typed = ValueTraits<V>::fromValue(v);
                if (!typed) return false;
                (self(o).*setter)(std::move(*typed));
                return true;
            }});
        return *this;
    }

    template <class G>
    ClassBuilder& readonly(std::string key, G (T::*getter)() const) {
        using V = std::remove_cvref_t<G>;
        add(PropertyInfo{
            std::move(key),
            [getter](const Object& o) { return ValueTraits<V>::toValue((self(o).*getter)()); },
            {}});
        return *this;
    }

    template <class V>
    ClassBuilder& readonly(std::string key, V T::*member) {
        add(PropertyInfo{
            std::move(key),
            [member](const Object& o) { return ValueTraits<V>::toValue(self(o).*member); },
            {}});
        return *this;
    }

    // Declares that changes of `keyPaths` also change `key`: observers of `key` are
    // notified when any of them changes.
    ClassBuilder& dependentKey(std::string key, std::vector<std::string> keyPaths) {
        class_->affectingKeyPaths_[std::move(key)] = std::move(keyPaths);
        return *this;
    }

    ClassBuilder& secureCoding(bool supported = true) {
        class_->supportsSecureCoding_ = supported;
        return *this;
    }

    // Marks the class as abstract: decoders never make instances of it.
    ClassBuilder& abstract() {
        class_->factory_ = nullptr;
        return *this;
    }

private:
    static Ref<Object> makeInstance() {
        if constexpr (ObjectAccess::canMake<T>) {
            return ObjectAccess::make<T>();
        } else {
            return nullptr;
        }
    }

    static T& self(Object& o) { return static_cast<T&>(o); }
    static const T& self(const Object& o) { return static_cast<const T&>(o); }

    void add(PropertyInfo info) {
        auto found = class_->propertyIndex_.find(info.key);
        if (found != class_->propertyIndex_.end()) {
            class_->properties_[found->second] = std::move(info);
            return;
        }
        class_->propertyIndex_.emplace(info.key, class_->properties_.size());
        class_->properties_.push_back(std::move(info));
    }

    std::unique_ptr<Class> class_;
};

}  // namespace pf
