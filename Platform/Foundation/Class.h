#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/Foundation/Ref.h"
#include "Platform/Foundation/Value.h"

namespace pf {

class Object;

// One key-value coding property of a class: how to read it as a Value and, unless it is
// read-only, how to set it from one (false when the value does not fit the property).
struct PropertyInfo {
    std::string key;
    std::function<Value(const Object&)> get;
    std::function<bool(Object&, const Value&)> set;  // empty for read-only properties
};

// The run-time description of a class: its name, superclass, factory, key-value coding
// properties and dependent keys. Classes are registered by name once and live for the
// whole process; a Class is immutable after registration, so any thread may use it.
// The built-in classes (string, number, data, …) describe the kinds of pf::Value.
class Class {
public:
    using Factory = Ref<Object> (*)();

    Class(std::string name, const Class* superclass);
    Class(const Class&) = delete;
    Class& operator=(const Class&) = delete;

    const std::string& name() const { return name_; }
    const Class* superclass() const { return superclass_; }
    // True for the class itself and every class derived from `other`.
    bool isSubclassOf(const Class& other) const;
    bool supportsSecureCoding() const { return supportsSecureCoding_; }
    bool isAbstract() const { return factory_ == nullptr; }
    // A new instance made by the default initialiser, or nullptr for abstract classes.
    Ref<Object> makeInstance() const { return factory_ ? factory_() : nullptr; }

    // The property of this class or of the nearest superclass that declares the key.
    const PropertyInfo* property(std::string_view key) const;
    // Every property key in declaration order, superclass keys first.
    std::vector<std::string> propertyKeys() const;
    // Key paths whose changes also change `key` (declared by this class or a superclass).
    std::vector<std::string> keyPathsAffecting(std::string_view key) const;

    // The registered class with this name, or nullptr.
    static const Class* named(std::string_view name);
    // Registers a class under its name. Registering a second class with a name already
    // taken is a programming error. Returns the registered class.
    static const Class& registerClass(std::unique_ptr<Class> cls);

    static const Class& string();
    static const Class& number();
    static const Class& data();
    static const Class& date();
    static const Class& url();
    static const Class& uuid();
    static const Class& array();
    static const Class& set();
    static const Class& dictionary();
    static const Class& null();

    bool operator==(const Class& other) const { return this == &other; }

private:
    template <class T>
    friend class ClassBuilder;

    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using PropertyMap = std::unordered_map<std::string, std::size_t, StringHash, std::equal_to<>>;

    std::string name_;
    const Class* superclass_;
    Factory factory_ = nullptr;
    bool supportsSecureCoding_ = false;
    std::vector<PropertyInfo> properties_;
    PropertyMap propertyIndex_;
    std::unordered_map<std::string, std::vector<std::string>, StringHash, std::equal_to<>>
        affectingKeyPaths_;
};

// Registers a class at static-initialisation time, so that decoding finds it by name even
// before anything else in the program has touched it.
struct ClassRegistration {
    explicit ClassRegistration(const Class& (*staticClass)()) { staticClass(); }
};

}  // namespace pf
