#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Class.h"
#include "Platform/Store/AttributeDescription.h"
#include "Platform/Store/RelationshipDescription.h"

namespace pf {

// An entity declared in code: a name, attributes with types and defaults, to-many
// relationships, and the class of its objects (ManagedObject or a subclass of it):
//
//   EntityDescription("Person")
//       .attribute("name", AttributeType::String, "")
//       .attribute("age", AttributeType::Integer, 0)
//       .toMany("friends", "Person");
//
// Names are identifiers ([A-Za-z_][A-Za-z0-9_]*) and unique within the entity, ignoring case; anything
// else, or a default that does not fit its attribute, is a programming error.
//
// Thread rule: built on one thread; immutable once it is part of a ManagedObjectModel.
class EntityDescription {
public:
    explicit EntityDescription(std::string name);

    EntityDescription& attribute(std::string name, AttributeType type, Value defaultValue = {});
    EntityDescription& toMany(std::string name, std::string destinationEntity);
    // A to-many relationship whose destination objects belong to one source at a time. The
    // store keeps it with the destination rows, so it is cheaper to save and to read than a
    // shared one; when two sources are saved holding the same object, the later save keeps it.
    EntityDescription& toManyExclusive(std::string name, std::string destinationEntity);
    // The class made for the entity's objects; it must derive from ManagedObject.
    EntityDescription& objectClass(const Class& cls);

    const std::string& name() const { return name_; }
    const std::vector<AttributeDescription>& attributes() const { return attributes_; }
    const std::vector<RelationshipDescription>& relationships() const { return relationships_; }
    const Class& objectClass() const { return *objectClass_; }

    std::optional<std::size_t> attributeIndex(std::string_view name) const;
    std::optional<std::size_t> relationshipIndex(std::string_view name) const;

    static bool isValidName(std::string_view name);

private:
    void checkNewName(const std::string& name) const;

    std::string name_;
    std::vector<AttributeDescription> attributes_;
    std::vector<RelationshipDescription> relationships_;
    const Class* objectClass_;
};

}  // namespace pf
