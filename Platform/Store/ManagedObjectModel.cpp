#include "Platform/Store/ManagedObjectModel.h"

#include <strings.h>

#include "Platform/Foundation/Assert.h"

namespace pf {

ManagedObjectModel::ManagedObjectModel(std::int64_t version, std::vector<EntityDescription> entities)
    : version_(version), entities_(std::move(entities)) {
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
            if (!this->entity(relationship.destinationEntity))
                PF_FATAL("Relationship " + entity.name() + "." + relationship.name + " names unknown entity " +
                         relationship.destinationEntity);
            fingerprint_ += relationship.name + "->" + relationship.destinationEntity + ",";
        }
        fingerprint_ += ");";
    }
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
