/*
 * Implements the shared collection behaviour through valueForKey, so both collection classes hash,
 * compare and describe alike.
 */
#include "SpecificTools/Catalogue/AFXAppCollection.h"

#include "Platform/Foundation/Format.h"
#include "SpecificTools/Catalogue/AFXCodedAppCollection.h"
#include "SpecificTools/Catalogue/AFXManagedAppCollection.h"

bool AFXIsAppCollection(const pf::Object& object) {
    return dynamic_cast<const AFXCodedAppCollection*>(&object) || dynamic_cast<const AFXManagedAppCollection*>(&object);
}

std::size_t AFXAppCollectionHash(const pf::Object& collection) { return collection.valueForKey("identifier").hash(); }

bool AFXAppCollectionIsEqual(const pf::Object& collection, const pf::Object& other) {
    if (!AFXIsAppCollection(other)) return false;
    // Equality needs all three values to match, while the hash uses the identifier alone. Equal
    // collections therefore share a hash, and two collections with one identifier but different
    // names hash alike without being equal.
    for (const char* key : {"identifier", "name", "localizedName"}) {
        if (!(collection.valueForKey(key) == other.valueForKey(key))) return false;
    }
    return true;
}

std::string AFXAppCollectionDescription(std::string_view baseDescription, const pf::Object& collection) {
    pf::Value name = collection.valueForKey("name");
    // The localized name is used only when name is nil.
    if (name.isNil()) name = collection.valueForKey("localizedName");
    return pf::format("%@, identifier = %@, name = %@", std::string(baseDescription),
                      collection.valueForKey("identifier").description(), name.description());
}
