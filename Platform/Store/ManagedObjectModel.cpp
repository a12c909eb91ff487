/*
 * Checks a model's entity list once, at construction, and derives two things from it: the
 * fingerprint text, and, for each destination entity, the exclusive relationships that point at
 * it. After construction nothing here changes the model, so these results stay fixed.
 * exclusiveRelationshipsTo and exclusiveSlot read the per-destination lists by the entity's
 * position in entities_. entity() finds an entity by an exact, linear scan of the names.
 */
#include "Platform/Store/ManagedObjectModel.h"

#include <strings.h>

#include "Platform/Foundation/Assert.h"

namespace pf {

ManagedObjectModel::ManagedObjectModel(std::int64_t version, std::vector<EntityDescription> entities)
    : version_(version), entities_(std::move(entities)) {
    // Compares every pair once with strcasecmp, so "Note" and "note" count as the same name and
    // are fatal.
    for (std::size_t i = 0; i < entities_.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (::strcasecmp(entities_[i].name().c_str(), entities_[j].name().c_str()) == 0)
                PF_FATAL("Entity " + entities_[i].name() + " declared twice in the model");
        }
    }
    for (const EntityDescription& entity : entities_) {
        fingerprint_ += entity.name() + "(";
        for (const AttributeDescription& attribute : entity.attributes())
            fingerprint_ += attribute.name + ":" + std::to_string(static_cast<int>(attribute.type)) + ",";
        for (const RelationshipDescription& relationship : entity.relationships()) {
            // Uses this->entity because the loop variable hides the member function. The lookup is
            // case-sensitive, so a destination must match the declared name exactly.
            if (!this->entity(relationship.destinationEntity))
                PF_FATAL("Relationship " + entity.name() + "." + relationship.name + " names unknown entity " +
                         relationship.destinationEntity);
            fingerprint_ +=
                relationship.name + (relationship.exclusive ? "=>" : "->") + relationship.destinationEntity + ",";
        }
        fingerprint_ += ");";
    }
    // One list per entity, in the same order as entities_. Each list gets its entries in model
    // order because sources are visited in order.
    exclusiveRelationshipsTo_.resize(entities_.size());
    for (const EntityDescription& source : entities_) {
        for (std::size_t i = 0; i < source.relationships().size(); ++i) {
            if (!source.relationships()[i].exclusive) continue;
            const EntityDescription& destination = *entity(source.relationships()[i].destinationEntity);
            // entity() returns a pointer into entities_, so subtracting data() gives the
            // destination's position. This holds because entities_ never changes after this point.
            const auto position = static_cast<std::size_t>(&destination - entities_.data());
            exclusiveRelationshipsTo_[position].push_back({&source, i});
        }
    }
}

const std::vector<ManagedObjectModel::RelationshipRef>& ManagedObjectModel::exclusiveRelationshipsTo(
    const EntityDescription& entity) const {
    // The argument must be an element of this model's own vector; a copy of an EntityDescription
    // fails this check.
    PF_ASSERT(&entity >= entities_.data() && &entity < entities_.data() + entities_.size());
    return exclusiveRelationshipsTo_[static_cast<std::size_t>(&entity - entities_.data())];
}

std::size_t ManagedObjectModel::exclusiveSlot(const EntityDescription& source, std::size_t relationship) const {
    // Only exclusive relationships appear in the destination's list, so a non-exclusive one runs
    // off the end and is fatal.
    const auto& slots = exclusiveRelationshipsTo(*entity(source.relationships()[relationship].destinationEntity));
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
        if (slots[slot].source == &source && slots[slot].index == relationship) return slot;
    }
    PF_FATAL("Relationship " + source.name() + "." + source.relationships()[relationship].name + " is not exclusive");
}

std::shared_ptr<const ManagedObjectModel> ManagedObjectModel::make(std::int64_t version,
                                                                   std::vector<EntityDescription> entities) {
    return std::make_shared<const ManagedObjectModel>(version, std::move(entities));
}

const EntityDescription* ManagedObjectModel::entity(std::string_view name) const {
    for (const EntityDescription& entity : entities_) {
        if (entity.name() == name) return &entity;
    }
    return nullptr;
}

}  // namespace pf
