#pragma once

#include <string>

namespace pf {

// A to-many relationship of an entity: its name and the entity of the objects it holds.
// The members form an unordered set. In an exclusive relationship each destination object
// belongs to at most one source object at a time (an app's versions, say); a shared one lets
// any number of sources hold the same object. An immutable value; any thread may read it.
struct RelationshipDescription {
    std::string name;
    std::string destinationEntity;
    bool exclusive = false;
};

}  // namespace pf
