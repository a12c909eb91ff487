/*
 * Keeps the reflected properties of a model class in declaration order, with a key-to-index map
 * for lookup. Adding an existing key replaces that entry in its slot. Decoding, encoding and
 * copying from a prototype each walk the properties in order and go through key-value coding.
 * mappedRelatedObjects turns a relationship's set or array into mapped objects in a set or an
 * array.
 */
#include "Toolkit/Helpers/Reflection/KTClassReflection.h"

#include <utility>

#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Set.h"
#include "Platform/Foundation/Array.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"

void KTClassReflection::addProperty(KTPropertyReflectionRef property) {
    KT_PARAMETER_ASSERT(property != nullptr);
    // try_emplace gives a new key the next index and keeps an existing key's index. Adding a, b,
    // then a again leaves [a', b], with a' still first.
    const auto [found, inserted] = indexByKey_.try_emplace(property->key(), properties_.size());
    if (inserted) {
        properties_.push_back(std::move(property));
    } else {
        properties_[found->second] = std::move(property);
    }
}

void KTClassReflection::addProperty(std::string key, pf::ClassSet objectClasses, pf::Value defaultValue,
                                    KTReflectionValueTransformerRef valueTransformer, bool isRelationship) {
    addProperty(std::make_shared<const KTPropertyReflection>(std::move(key), std::move(objectClasses),
                                                             std::move(defaultValue), std::move(valueTransformer),
                                                             isRelationship));
}

const KTPropertyReflection* KTClassReflection::propertyReflectionForKey(std::string_view key) const {
    // The map is keyed by std::string, so the view is copied into one for the lookup.
    const auto found = indexByKey_.find(std::string(key));
    return found == indexByKey_.end() ? nullptr : properties_[found->second].get();
}

bool KTClassReflection::decodeObject(pf::Object& object, pf::KeyedUnarchiver& decoder) const {
    for (const auto& property : properties_) {
        const pf::Value value = property->decodeValueFromDecoder(decoder);
        // Stops at the first property the decoder refuses; the decoder already holds that failure.
        if (decoder.hasFailed()) return false;
        // A value that key-value coding will not accept is recorded as a decoder failure, so
        // callers see one failure path.
        if (!object.setValueForKey(value, property->key())) {
            decoder.failWithReason(pf::format("%s: the value of \"%s\" does not fit the property",
                                              object.className().c_str(), property->key().c_str()));
            return false;
        }
    }
    return true;
}

void KTClassReflection::encodeObject(const pf::Object& object, pf::KeyedArchiver& encoder) const {
    for (const auto& property : properties_) {
        property->encodeValue(object.valueForKey(property->key()), encoder);
    }
}

pf::Value KTClassReflection::mappedRelatedObjects(const pf::Value& related, const RelatedObjectMapper& mapRelated,
                                                  MappedCollection into) {
    // Without a mapper, related objects are shared as they are.
    if (!mapRelated) return related;
    const std::vector<pf::Value>* members = nullptr;
    if (const pf::Set* set = related.set()) members = &set->values();
    else if (const pf::Array* array = related.array()) members = &array->values();
    // A value that is neither a set nor an array is handed on unchanged.
    if (!members) return related;
    std::vector<pf::Value> mapped;
    mapped.reserve(members->size());
    for (const pf::Value& member : *members) {
        // A mapper result of nullptr leaves that member out, so the result can be smaller than the
        // input.
        if (auto result = mapRelated(member.object())) mapped.emplace_back(std::move(result));
    }
    // The array keeps the members' order; otherwise the mapped objects are inserted into a new
    // set.
    if (into == MappedCollection::Array) return pf::Value(pf::Array(std::move(mapped)));
    pf::Set set;
    for (pf::Value& member : mapped) set.insert(std::move(member));
    return pf::Value(std::move(set));
}

bool KTClassReflection::setupPropertiesOfObject(pf::Object& object, const pf::Object& prototype,
                                                const RelatedObjectMapper& mapRelated) const {
    bool allFit = true;
    for (const auto& property : properties_) {
        pf::Value value = prototype.valueForKey(property->key());
        if (property->isRelationship()) value = mappedRelatedObjects(value, mapRelated);
        // The setter comes before && so that it runs for every property even after an earlier one
        // failed.
        allFit = object.setValueForKey(value, property->key()) && allFit;
    }
    return allFit;
}
