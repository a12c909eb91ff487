#pragma once

#include <string>

namespace pf {

// A to-many relationship of an entity: its name and the entity of the objects it holds.
// The members form an unordered set. An immutable value; any thread may read it.
struct RelationshipDescription {
    std::string name;
    std::string destinationEntity;
};

}  // namespace pf
