/*
 * Implements key-value access for entity properties. Keys Object does not handle are resolved
 * first as attributes, then as relationships, and otherwise go back to Object. Setters validate or
 * coerce the value before changing anything, wrap the change in will/didChange notifications, and
 * then mark the object updated. On an object's first change since it was last clean, its context
 * is told so it can queue the object for saving. Relationship reads load lazily through the
 * context and return only members that are still alive.
 */
#include "Platform/Store/ManagedObject.h"

#include <algorithm>

#include "Platform/Foundation/Assert.h"
#include "Platform/Store/ManagedObjectContext.h"

namespace pf {

PF_DEFINE_CLASS(ManagedObject, Object)

Value ManagedObject::valueForUndefinedKey(std::string_view key) const {
    // Attributes are looked up before relationships. Names are unique within the entity ignoring
    // case, so at most one of the two can match.
    if (std::optional<std::size_t> index = entity_->attributeIndex(key)) return attributes_[*index];
    std::optional<std::size_t> relationship = entity_->relationshipIndex(key);
    if (!relationship) return Object::valueForUndefinedKey(key);
    ToMany& toMany = relationships_[*relationship];
    // When the context is gone, nothing is loaded and the read returns whatever members are
    // already held, possibly none.
    if (!toMany.loaded) {
        if (Ref<ManagedObjectContext> context = context_.lock())
            context->loadRelationship(const_cast<ManagedObject&>(*this), *relationship);
    }
    Set members;
    for (const WeakRef<ManagedObject>& weak : toMany.members) {
        // Members are held weakly, so an object that no longer exists anywhere is left out of the
        // returned Set.
        if (Ref<ManagedObject> member = weak.lock()) members.insert(Value(member));
    }
    return Value(std::move(members));
}

bool ManagedObject::setValueForUndefinedKey(const Value& value, std::string_view key) {
    if (std::optional<std::size_t> index = entity_->attributeIndex(key)) return setValueForAttribute(*index, value);
    if (std::optional<std::size_t> relationship = entity_->relationshipIndex(key))
        return setRelationship(*relationship, value);
    return Object::setValueForUndefinedKey(value, key);
}

bool ManagedObject::setValueForAttribute(std::size_t index, Value value) {
    PF_ASSERT(index < entity_->attributes().size());
    if (isDeleted()) return false;
    std::optional<Value> canonical = entity_->attributes()[index].coerce(std::move(value));
    // A refused value returns before willChangeValueForKey, so observers see nothing and the
    // object stays unchanged.
    if (!canonical) return false;
    const std::string& key = entity_->attributes()[index].name;
    willChangeValueForKey(key);
    attributes_[index] = std::move(*canonical);
    didChangeValueForKey(key);
    markUpdated();
    return true;
}

bool ManagedObject::setRelationship(std::size_t index, const Value& value) {
    PF_ASSERT(index < entity_->relationships().size());
    if (isDeleted()) return false;
    const RelationshipDescription& relationship = entity_->relationships()[index];
    const std::vector<Value>* values = nullptr;
    // A Set or an Array supplies the members, nil clears the relationship, and any other kind of
    // value is refused.
    if (const Set* set = value.set()) values = &set->values();
    else if (const Array* array = value.array()) values = &array->values();
    else if (!value.isNil()) return false;

    Ref<ManagedObjectContext> context = context_.lock();
    std::vector<WeakRef<ManagedObject>> members;
    std::vector<const ManagedObject*> seen;
    if (values) {
        for (const Value& item : *values) {
            Ref<ManagedObject> member = item.objectAs<ManagedObject>();
            // One bad item refuses the whole assignment before anything is changed. That covers a
            // non-object, a wrong entity, a deleted object, or an object of another context.
            if (!member || member->entity().name() != relationship.destinationEntity || member->isDeleted() ||
                member->managedObjectContext() != context)
                return false;
            // Repeats are dropped and the first occurrence keeps its place: setting [a, b, a]
            // stores [a, b].
            if (std::find(seen.begin(), seen.end(), member.get()) != seen.end()) continue;
            seen.push_back(member.get());
            members.push_back(member);
        }
    }
    willChangeValueForKey(relationship.name);
    ToMany& toMany = relationships_[index];
    toMany.members = std::move(members);
    // loaded stops a later read from reloading the store's old members over this value. changed
    // makes the next save write the relationship.
    toMany.loaded = true;
    toMany.changed = true;
    didChangeValueForKey(relationship.name);
    markUpdated();
    return true;
}

void ManagedObject::markUpdated() {
    // Only the Clean-to-Updated step notifies the context. An inserted object stays Inserted, and
    // an updated one is already queued, so each object enters the context's updated list at most
    // once per save.
    if (state_ != State::Clean) return;
    state_ = State::Updated;
    if (Ref<ManagedObjectContext> context = context_.lock()) context->objectDidChange(*this);
}

std::string ManagedObject::description() const {
    return "<" + className() + ": " + objectID_.uriRepresentation() + ">";
}

}  // namespace pf
