#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Store/EntityDescription.h"

namespace pf {

// A version number and the entities of one version of a data model. Stores remember both
// (the version and a fingerprint of the entities) and refuse to open with another model.
// Relationship destinations must name entities of the model, and entity names must be
// unique, ignoring case; anything else is a programming error.
//
// Thread rule: immutable; shared between threads freely (hold it in a shared_ptr).
class ManagedObjectModel {
public:
    ManagedObjectModel(std::int64_t version, std::vector<EntityDescription> entities);

    static std::shared_ptr<const ManagedObjectModel> make(std::int64_t version,
                                                          std::vector<EntityDescription> entities);

    std::int64_t version() const { return version_; }
    const std::vector<EntityDescription>& entities() const { return entities_; }
    const EntityDescription* entity(std::string_view name) const;
    // The exclusive relationships that hold objects of `entity` (their sources keep them in
    // the entity's rows), in model order: each as its source entity and relationship index.
    struct RelationshipRef {
        const EntityDescription* source;
        std::size_t index;
    };
    const std::vector<RelationshipRef>& exclusiveRelationshipsTo(const EntityDescription& entity) const;
    // The position of a relationship in exclusiveRelationshipsTo of its destination.
    std::size_t exclusiveSlot(const EntityDescription& source, std::size_t relationship) const;
    // A text naming every entity, attribute (with its type) and relationship in order:
    // two models with the same fingerprint store their objects the same way.
    const std::string& fingerprint() const { return fingerprint_; }

private:
    std::int64_t version_;
    std::vector<EntityDescription> entities_;
    std::vector<std::vector<RelationshipRef>> exclusiveRelationshipsTo_;  // by entity position
    std::string fingerprint_;
};

}  // namespace pf
