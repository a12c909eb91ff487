/*
 * Archives a set or array into data, and reads it back with a keyed unarchiver limited to the
 * container class and one element class.
 */
#include "SpecificTools/Catalogue/AFXStoredCollection.h"

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"

namespace {

pf::Value unarchived(const pf::Value& data, const pf::Class& containerClass, const pf::Class& elementClass) {
    // Nil, non-data or empty input gives nil, which both readers below turn into an empty
    // collection.
    if (!data.data() || data.data()->empty()) return {};
    return pf::KeyedUnarchiver::unarchivedValue(pf::ClassSet{&containerClass, &elementClass}, data.data()->span());
}

}  // namespace

pf::Value AFXStoredCollectionData(const pf::Value& collection) {
    // An empty set or array is stored as nil rather than as an archive of nothing.
    const bool empty = (collection.set() && collection.set()->empty()) || (collection.array() && collection.array()->empty());
    if (collection.isNil() || empty) return {};
    pf::Data data = pf::KeyedArchiver::archivedData(collection);
    // An archiver result with no bytes is also stored as nil.
    return data.empty() ? pf::Value() : pf::Value(std::move(data));
}

pf::Set AFXStoredSet(const pf::Value& data, const pf::Class& elementClass) {
    const pf::Value value = unarchived(data, pf::Class::set(), elementClass);
    return value.set() ? *value.set() : pf::Set();
}

pf::Array AFXStoredArray(const pf::Value& data, const pf::Class& elementClass) {
    const pf::Value value = unarchived(data, pf::Class::array(), elementClass);
    return value.array() ? *value.array() : pf::Array();
}
