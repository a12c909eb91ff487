#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Toolkit/Helpers/Reflection/KTPropertyReflection.h"

namespace pf {
class Object;
}  // namespace pf

// The reflected properties of a model class: its own and every inherited one, each key
// once. Coding, copying from a prototype and the conversion between twin classes all walk
// it. Adding a key the reflection already holds replaces that entry where it stands, so
// the entry that is coded is always the one that the lookup by key returns (a subclass
// redeclaring an inherited property with another default, say, is coded with it).
//
// Thread rule: built on one thread (by a class's makeReflection); immutable once handed to
// the registry, then shared freely (KTClassReflectionRef points to const).
class KTClassReflection {
public:
    KTClassReflection() = default;

    void addProperty(KTPropertyReflectionRef property);
    void addProperty(std::string key, pf::ClassSet objectClasses, pf::Value defaultValue = {},
                     KTReflectionValueTransformerRef valueTransformer = nullptr, bool isRelationship = false);

    // nullptr when the key is not reflected.
    const KTPropertyReflection* propertyReflectionForKey(std::string_view key) const;
    // In declaration order, inherited properties first.
    const std::vector<KTPropertyReflectionRef>& propertyReflections() const { return properties_; }

    // Sets every reflected property of `object` from the decoder (see
    // KTPropertyReflection::decodeValueFromDecoder). False, with the failure recorded in
    // the decoder, when a value is refused or does not fit its property.
    bool decodeObject(pf::Object& object, pf::KeyedUnarchiver& decoder) const;
    // Encodes every reflected property of `object`, read by key-value coding.
    void encodeObject(const pf::Object& object, pf::KeyedArchiver& encoder) const;
    // Turns one related object of a prototype into the one the object being set up holds
    // (its copy, its twin); nullptr leaves it out.
    using RelatedObjectMapper = std::function<pf::Ref<pf::Object>(const pf::Ref<pf::Object>&)>;

    // Copies every reflected property from `prototype` (which may be of another class that
    // answers the same keys) into `object`. Values are shared, not copied, and neither
    // transformers nor defaults apply; a relationship becomes the set of its related objects
    // each passed through `mapRelated` (shared as they are without one). False when a value
    // does not fit its property.
    bool setupPropertiesOfObject(pf::Object& object, const pf::Object& prototype,
                                 const RelatedObjectMapper& mapRelated = nullptr) const;
    // A relationship's value as setupPropertiesOfObject hands it on: the set of the related
    // objects (members of a set or array) each passed through `mapRelated`. Into an array
    // instead, for a caller whose mapped objects are distinct already: no set is built.
    enum class MappedCollection { Set, Array };
    static pf::Value mappedRelatedObjects(const pf::Value& related, const RelatedObjectMapper& mapRelated,
                                          MappedCollection into = MappedCollection::Set);

private:
    std::vector<KTPropertyReflectionRef> properties_;
    std::unordered_map<std::string, std::size_t> indexByKey_;
};

using KTClassReflectionRef = std::shared_ptr<const KTClassReflection>;
