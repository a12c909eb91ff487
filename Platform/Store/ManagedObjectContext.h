#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Store/FetchRequest.h"
#include "Platform/Store/ManagedObject.h"
#include "Platform/Store/PersistentStore.h"

namespace pf {

// A scratch pad of objects from one store: objects are inserted, fetched, changed and
// deleted here, and a save writes every change to the store in one transaction (all or
// nothing; after a failed save the changes are still pending). Each object of the store
// appears at most once in a context: fetching it again gives the same instance. Fetches
// see the context's unsaved work: inserted and changed objects are matched and ordered by
// their current values (in memory, with the store's rules), deleted ones are left out;
// unchanged objects take up values another context saved, notifying observers.
// Several contexts may share a store; when two save the same object, the later save wins.
//
// Thread rule: bound to its queue (a private serial queue unless one is given). Everything
// but perform and performAndWait must run on that queue (checked in debug builds), and so
// must every use of its objects.
class ManagedObjectContext : public Object {
    PF_DECLARE_CLASS(ManagedObjectContext)

public:
    static Ref<ManagedObjectContext> make(std::shared_ptr<PersistentStore> store, DispatchQueueRef queue = nullptr);
    ~ManagedObjectContext() override;

    const std::shared_ptr<PersistentStore>& store() const { return store_; }
    const DispatchQueueRef& queue() const { return queue_; }

    // Runs the work on the context's queue: later, or now while the caller waits (at once
    // when the caller already runs on the queue).
    void perform(std::function<void()> work);
    void performAndWait(const std::function<void()>& work);

    // A new object of the entity, its attributes at their defaults; unknown entities are a
    // programming error.
    Ref<ManagedObject> insertNewObject(std::string_view entityName);
    // Marks the object deleted; the save removes it and every relationship entry to it.
    // Relationships of other objects of this context lose it at once.
    void deleteObject(const Ref<ManagedObject>& object);

    std::optional<std::vector<Ref<ManagedObject>>> executeFetchRequest(const FetchRequest& request,
                                                                       Ref<Error>* error = nullptr);
    // The object with this ID: registered here, or read from the store. ObjectNotFound for
    // an ID of another store, a temporary ID of another context, or a deleted object.
    Ref<ManagedObject> existingObjectWithID(const ManagedObjectID& objectID, Ref<Error>* error = nullptr);

    bool hasChanges() const;
    bool save(Ref<Error>* error = nullptr);
    // Forgets every object and every unsaved change.
    void reset();

private:
    friend class ManagedObject;

    ManagedObjectContext(std::shared_ptr<PersistentStore> store, DispatchQueueRef queue);
    void assertOnQueue() const;
    Ref<ManagedObject> makeObject(const EntityDescription& entity);
    Ref<ManagedObject> registerRow(const EntityDescription& entity, PersistentStore::Row row);
    Ref<ManagedObject> objectForKey(const EntityDescription& entity, std::int64_t primaryKey, Ref<Error>* error);
    bool loadRelationship(ManagedObject& object, std::size_t index);
    bool matches(const ManagedObject& object, const Predicate& predicate) const;
    void mergePendingObjects(const FetchRequest& request, const EntityDescription& entity,
                             std::vector<Ref<ManagedObject>>& objects) const;
    void objectDidChange(ManagedObject& object);
    bool writeChanges(Ref<Error>* error);

    const std::shared_ptr<PersistentStore> store_;
    const DispatchQueueRef queue_;
    // The saved objects of this context by ID, kept alive until deleted and saved, or reset.
    std::unordered_map<ManagedObjectID, Ref<ManagedObject>, ManagedObjectIDHash> registered_;
    // Objects inserted since the last save (kept alive here; registered once saved).
    std::vector<Ref<ManagedObject>> inserted_;
    std::vector<Ref<ManagedObject>> updated_;
    std::vector<Ref<ManagedObject>> deleted_;
};

}  // namespace pf
