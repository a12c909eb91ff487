#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/Foundation/Array.h"
#include "Platform/Foundation/Class.h"
#include "Platform/Foundation/ClassBuilder.h"
#include "Platform/Foundation/ClassSet.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/Dictionary.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Set.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/UUID.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/Helpers/Reflection/KTClassReflection.h"
#include "Toolkit/Helpers/Reflection/KTReflectionRegistry.h"

// Names a class without touching it yet (&pf::Class::string, &Foo::staticClass): a class
// may name itself in its own declarations, which run while its pf::Class is being made.
using KTClassGetter = const pf::Class& (*)();

// What a reflected property declares beyond its key and member. The classes a decoded
// value may have follow from the member's type (a std::string member takes strings, a
// pf::Ref<Foo> member takes Foo and its subclasses); `objectClasses` replaces them (needed
// for pf::Value members), `elementClasses` adds the members' classes of a container.
struct KTReflectedPropertyOptions {
    std::vector<KTClassGetter> objectClasses;
    std::vector<KTClassGetter> elementClasses;
    pf::Value defaultValue;
    KTReflectionValueTransformerRef valueTransformer;
};

// The classes a value of a member of type V may have, when it is decoded.
template <class V, class Enable = void>
struct KTReflectedClasses {
    static pf::ClassSet classes() { return {}; }  // pf::Value: the declaration names them
};
template <class V>
struct KTReflectedClasses<V, std::enable_if_t<std::is_arithmetic_v<V> || std::is_enum_v<V>>> {
    static pf::ClassSet classes() { return pf::ClassSet(pf::Class::number()); }
};
template <> struct KTReflectedClasses<std::string> { static pf::ClassSet classes() { return pf::Class::string(); } };
template <> struct KTReflectedClasses<pf::Data> { static pf::ClassSet classes() { return pf::Class::data(); } };
template <> struct KTReflectedClasses<pf::Date> { static pf::ClassSet classes() { return pf::Class::date(); } };
template <> struct KTReflectedClasses<pf::URL> { static pf::ClassSet classes() { return pf::Class::url(); } };
template <> struct KTReflectedClasses<pf::UUID> { static pf::ClassSet classes() { return pf::Class::uuid(); } };
template <> struct KTReflectedClasses<pf::Array> { static pf::ClassSet classes() { return pf::Class::array(); } };
template <> struct KTReflectedClasses<pf::Set> { static pf::ClassSet classes() { return pf::Class::set(); } };
template <> struct KTReflectedClasses<pf::Dictionary> {
    static pf::ClassSet classes() { return pf::Class::dictionary(); }
};
template <class U>
struct KTReflectedClasses<pf::Ref<U>> {
    static pf::ClassSet classes() { return pf::ClassSet(U::staticClass()); }
};
template <class U>
struct KTReflectedClasses<std::optional<U>> {
    static pf::ClassSet classes() { return KTReflectedClasses<U>::classes(); }
};

// Declares the properties of a reflected class once, for both of the places that need
// them: the key-value coding properties of its pf::Class and the entries of its
// KTClassReflection. KT_DEFINE_REFLECTED_CLASS runs the same declarations twice, once
// with each target, so the two can never disagree. Only used while a class or a
// reflection is being built, on that thread.
template <class T>
class KTReflectionBuilder {
public:
    KTReflectionBuilder(pf::ClassBuilder<T>* classBuilder, KTClassReflection* reflection)
        : classBuilder_(classBuilder), reflection_(reflection) {}

    // A read-write property backed by a member (of T or of a superclass, for a subclass
    // that redeclares an inherited property).
    template <class V, class Owner>
        requires std::is_base_of_v<Owner, T>
    KTReflectionBuilder& property(std::string key, V Owner::*member, KTReflectedPropertyOptions options = {}) {
        if (classBuilder_) classBuilder_->property(key, static_cast<V T::*>(member));
        reflect<std::remove_cvref_t<V>>(std::move(key), std::move(options));
        return *this;
    }

    // A property with accessor methods; the setter must notify observers itself.
    template <class G, class S>
    KTReflectionBuilder& property(std::string key, G (T::*getter)() const, void (T::*setter)(S),
                                  KTReflectedPropertyOptions options = {}) {
        if (classBuilder_) classBuilder_->property(key, getter, setter);
        reflect<std::remove_cvref_t<G>>(std::move(key), std::move(options));
        return *this;
    }

    // A to-many relationship to other model objects, held as a set (or array) of objects of
    // `elementClass`: coded like any property, and set up from a prototype with copies of
    // its related objects (see KTClassReflection::setupPropertiesOfObject).
    template <class V, class Owner>
        requires std::is_base_of_v<Owner, T>
    KTReflectionBuilder& relationship(std::string key, V Owner::*member, KTClassGetter elementClass) {
        static_assert(std::is_same_v<V, pf::Set> || std::is_same_v<V, pf::Array>, "a relationship is a set or an array");
        if (classBuilder_) classBuilder_->property(key, static_cast<V T::*>(member));
        reflect<V>(std::move(key), {.elementClasses = {elementClass}}, true);
        return *this;
    }

    // A reflected key whose key-value coding comes from elsewhere (a stored entity's
    // attributes, say): only the reflection learns of it.
    KTReflectionBuilder& reflectedKey(std::string key, KTReflectedPropertyOptions options) {
        reflect<pf::Value>(std::move(key), std::move(options));
        return *this;
    }

    // Further settings of the pf::Class (dependent keys, abstract); skipped while the
    // reflection is built.
    template <class F>
    KTReflectionBuilder& configureClass(F&& configuration) {
        if (classBuilder_) configuration(*classBuilder_);
        return *this;
    }

    // A reflection to extend: a copy of the superclass's, or none when it has none.
    static std::shared_ptr<KTClassReflection> inherit(const KTClassReflectionRef& superReflection) {
        return superReflection ? std::make_shared<KTClassReflection>(*superReflection) : nullptr;
    }

private:
    template <class V>
    void reflect(std::string key, KTReflectedPropertyOptions options, bool isRelationship = false) {
        if (!reflection_) return;
        pf::ClassSet classes;
        if (options.objectClasses.empty()) {
            classes = KTReflectedClasses<V>::classes();
        } else {
            for (KTClassGetter cls : options.objectClasses) classes.add(cls());
        }
        for (KTClassGetter cls : options.elementClasses) classes.add(cls());
        KT_ASSERT(!classes.empty(), "Reflected property \"%s\" of %s names no classes", key.c_str(),
                  T::staticClass().name().c_str());
        reflection_->addProperty(std::move(key), std::move(classes), std::move(options.defaultValue),
                                 std::move(options.valueTransformer), isRelationship);
    }

    pf::ClassBuilder<T>* classBuilder_;
    KTClassReflection* reflection_;
};

// Declares a reflected class: the run-time class (PF_DECLARE_CLASS) plus
//   static makeReflection()  — the superclass's reflection plus the class's own properties;
//   static reflection()      — the reflection from KTReflectionRegistry, kept by the class
//                              after its first use;
//   objectReflection()       — the reflection of the object's own class (virtual).
// The superclass chain must start at a class that declares `virtual KTClassReflectionRef
// objectReflection() const` and a static makeReflection (the model bases do).
#define KT_DECLARE_REFLECTED_CLASS(Name)                           \
    PF_DECLARE_CLASS(Name)                                         \
                                                                   \
public:                                                            \
    static KTClassReflectionRef makeReflection();                  \
    static KTClassReflectionRef reflection();                      \
    KTClassReflectionRef objectReflection() const override;        \
                                                                   \
private:

// Defines a class declared with KT_DECLARE_REFLECTED_CLASS. The trailing statements declare
// its properties through `p`, a KTReflectionBuilder<Name>&, one statement per property:
//   KT_DEFINE_REFLECTED_CLASS(Person, AFXBaseModelObject,
//       p.property("name", &Person::name_);
//       p.property("age", &Person::age_, {.defaultValue = 18});)
#define KT_DEFINE_REFLECTED_CLASS(Name, Super, ...)                                                        \
    PF_DEFINE_CLASS(Name, Super, {                                                                         \
        ::KTReflectionBuilder<Name> p(&c, nullptr);                                                        \
        (void)p;                                                                                           \
        __VA_ARGS__                                                                                        \
    })                                                                                                     \
    KTClassReflectionRef Name::makeReflection() {                                                          \
        auto reflectionBeingMade = ::KTReflectionBuilder<Name>::inherit(Super::makeReflection());          \
        if (!reflectionBeingMade) return nullptr;                                                          \
        ::KTReflectionBuilder<Name> p(nullptr, reflectionBeingMade.get());                                 \
        (void)p;                                                                                           \
        __VA_ARGS__                                                                                        \
        return reflectionBeingMade;                                                                        \
    }                                                                                                      \
    KTClassReflectionRef Name::reflection() {                                                              \
        /* Kept here too, so coding and comparing do not pass through the registry's queue. */             \
        static const KTClassReflectionRef cached =                                                         \
            ::KTReflectionRegistry::reflectionForClass(staticClass(), &Name::makeReflection);              \
        return cached;                                                                                     \
    }                                                                                                      \
    KTClassReflectionRef Name::objectReflection() const { return reflection(); }
