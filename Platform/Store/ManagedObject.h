#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Object.h"
#include "Platform/Store/EntityDescription.h"
#include "Platform/Store/ManagedObjectID.h"

namespace pf {

class ManagedObjectContext;

// An object of an entity, owned by a context. Its attributes and to-many relationships are
// read and set by key-value coding (valueForKey / setValueForKey, dotted key paths too) and
// observed with key-value observing; a relationship reads as a Set of its member objects and
// is set from a Set or Array of objects of the destination entity in the same context. A
// value that does not fit its attribute is refused (false) and changes nothing. Subclasses
// (see EntityDescription::objectClass) add typed accessors on top of these.
//
// Thread rule: bound to its context's queue; use it only inside that context's perform or
// performAndWait. Observers are notified on that queue.
class ManagedObject : public Object {
    PF_DECLARE_CLASS(ManagedObject)

public:
    const EntityDescription& entity() const { return *entity_; }
    const ManagedObjectID& objectID() const { return objectID_; }
    // The owning context; nullptr once the object was deleted and saved, or its context is gone.
    Ref<ManagedObjectContext> managedObjectContext() const { return context_.lock(); }

    bool isInserted() const { return state_ == State::Inserted; }
    bool isUpdated() const { return state_ == State::Updated; }
    bool isDeleted() const { return state_ == State::Deleted; }

    // Setting by the entity's attribute or relationship index: what setValueForKey does for
    // that key, without looking it up (for callers that resolved their keys once).
    bool setValueForAttribute(std::size_t index, Value value);
    bool setValueForRelationship(std::size_t index, const Value& value) { return setRelationship(index, value); }

    Value valueForUndefinedKey(std::string_view key) const override;
    bool setValueForUndefinedKey(const Value& value, std::string_view key) override;
    std::string description() const override;

protected:
    ManagedObject() = default;

private:
    friend class ManagedObjectContext;

    enum class State : std::uint8_t { Inserted, Clean, Updated, Deleted };

    struct ToMany {
        bool loaded = false;
        bool changed = false;
        std::vector<WeakRef<ManagedObject>> members;
    };

    bool setRelationship(std::size_t index, const Value& value);
    void markUpdated();

    const EntityDescription* entity_ = nullptr;
    WeakRef<ManagedObjectContext> context_;
    ManagedObjectID objectID_;
    // In the save under way, an inserted object's key and its place among the inserted objects.
    std::int64_t savingKey_ = 0;
    std::size_t savingIndex_ = 0;
    State state_ = State::Inserted;
    std::vector<Value> attributes_;
    mutable std::vector<ToMany> relationships_;  // loaded from the store on first read
};

}  // namespace pf
