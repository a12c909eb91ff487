/*
 * Defines and checks an entity's schema as it is built. The constructor checks the entity name.
 * attribute, toMany and toManyExclusive each check the new property name before appending it. That
 * check applies the identifier rule and case-insensitive uniqueness across attributes and
 * relationships together, because both share one namespace. Each attribute default is coerced to
 * its type when declared, so the stored default is already in canonical form. The builder methods
 * return *this for chaining, and the index lookups map a property name to its position by exact
 * match.
 */
#include "Platform/Store/EntityDescription.h"

#include <strings.h>

#include "Platform/Foundation/Assert.h"
#include "Platform/Store/ManagedObject.h"

namespace pf {

EntityDescription::EntityDescription(std::string name)
    : name_(std::move(name)), objectClass_(&ManagedObject::staticClass()) {
    if (!isValidName(name_)) PF_FATAL("Invalid entity name \"" + name_ + "\"");
}

bool EntityDescription::isValidName(std::string_view name) {
    // Both limits are checked before the loop: a name of 0 characters or of 129 or more is
    // refused, and 128 is accepted.
    if (name.empty() || name.size() > 128) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        // A digit passes only when it is not the first character: "_2x" is accepted and "2x" fails
        // at i == 0. Any other byte fails, including spaces and non-ASCII bytes.
        if (!letter && !(digit && i > 0)) return false;
    }
    return true;
}

void EntityDescription::checkNewName(const std::string& name) const {
    if (!isValidName(name)) PF_FATAL("Invalid property name \"" + name + "\" in entity " + name_);
    // SQLite's names ignore case, so neither may two properties differing only in case.
    auto same = [&](const std::string& other) { return ::strcasecmp(other.c_str(), name.c_str()) == 0; };
    // Attributes and relationships are checked against each other too, so declaring relationship
    // "Name" after attribute "name" is fatal.
    for (const AttributeDescription& attribute : attributes_)
        if (same(attribute.name)) PF_FATAL("Property \"" + name + "\" declared twice in entity " + name_);
    for (const RelationshipDescription& relationship : relationships_)
        if (same(relationship.name)) PF_FATAL("Property \"" + name + "\" declared twice in entity " + name_);
}

EntityDescription& EntityDescription::attribute(std::string name, AttributeType type, Value defaultValue) {
    checkNewName(name);
    // name is moved into description here, so the messages below must use description.name.
    AttributeDescription description{std::move(name), type, {}};
    // coerce yields the value in the attribute type's canonical form, or nullopt when the default
    // cannot fit that type.
    std::optional<Value> canonical = description.coerce(defaultValue);
    if (!canonical) PF_FATAL("The default of " + name_ + "." + description.name + " does not fit its type");
    description.defaultValue = std::move(*canonical);
    attributes_.push_back(std::move(description));
    return *this;
}

EntityDescription& EntityDescription::toMany(std::string name, std::string destinationEntity) {
    checkNewName(name);
    relationships_.push_back(RelationshipDescription{std::move(name), std::move(destinationEntity)});
    return *this;
}

EntityDescription& EntityDescription::toManyExclusive(std::string name, std::string destinationEntity) {
    toMany(std::move(name), std::move(destinationEntity));
    // toMany has just appended, so back() is the relationship it added after its name passed the
    // checks.
    relationships_.back().exclusive = true;
    return *this;
}

EntityDescription& EntityDescription::objectClass(const Class& cls) {
    // Abstract classes are refused because the context creates entity objects through makeInstance
    // on this class.
    if (!cls.isSubclassOf(ManagedObject::staticClass()) || cls.isAbstract())
        PF_FATAL("The objects of entity " + name_ + " must be made by a ManagedObject class, not " + cls.name());
    objectClass_ = &cls;
    return *this;
}

std::optional<std::size_t> EntityDescription::attributeIndex(std::string_view name) const {
    for (std::size_t i = 0; i < attributes_.size(); ++i) {
        // The comparison is exact and case-sensitive, unlike checkNewName, so looking up "Name"
        // does not find attribute "name". Names are unique, so the first hit is the only one.
        if (attributes_[i].name == name) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> EntityDescription::relationshipIndex(std::string_view name) const {
    for (std::size_t i = 0; i < relationships_.size(); ++i) {
        if (relationships_[i].name == name) return i;
    }
    return std::nullopt;
}

}  // namespace pf
