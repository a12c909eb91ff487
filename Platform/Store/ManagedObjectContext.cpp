/*
 * Tracks a context's objects and writes their changes. Objects enter through insertNewObject, as
 * Inserted with temporary IDs, or through fetches and ID lookups, as Clean objects registered by
 * permanent ID so each row maps to one instance. ManagedObject setters report their first change
 * through objectDidChange, and deleteObject moves objects to the deleted list. Fetches combine
 * store rows with this pending work. save runs writeChanges inside one store transaction, and only
 * when it succeeds are IDs made permanent, states reset and the pending lists cleared. Every
 * public method except perform and performAndWait expects to run on the context's queue.
 */
#include "Platform/Store/ManagedObjectContext.h"

#include <algorithm>
#include <span>
#include <unordered_set>

#include "Platform/Foundation/Assert.h"
#include "Platform/Store/StoreError.h"
#include "Platform/Store/internal/PredicateEvaluation.h"

namespace pf {

PF_DEFINE_CLASS(ManagedObjectContext, Object)

namespace {

Ref<Error> notFound(const ManagedObjectID& objectID) {
    return StoreError::make(StoreError::ObjectNotFound,
                            "No object with the ID " + objectID.uriRepresentation() + " is in the store");
}

template <class T>
void removeFrom(std::vector<Ref<T>>& objects, const T* object) {
    // Every entry holding this object is removed; the comparison is by raw pointer.
    objects.erase(std::remove_if(objects.begin(), objects.end(), [&](const Ref<T>& o) { return o.get() == object; }),
                  objects.end());
}

}  // namespace

Ref<ManagedObjectContext> ManagedObjectContext::make(std::shared_ptr<PersistentStore> store, DispatchQueueRef queue) {
    PF_ASSERT(store);
    if (!queue) queue = DispatchQueue::makeSerial("pf.store.context");
    return ObjectAccess::make<ManagedObjectContext>(std::move(store), std::move(queue));
}

ManagedObjectContext::ManagedObjectContext(std::shared_ptr<PersistentStore> store, DispatchQueueRef queue)
    : store_(std::move(store)), queue_(std::move(queue)) {}

ManagedObjectContext::~ManagedObjectContext() = default;

void ManagedObjectContext::perform(std::function<void()> work) {
    Ref<ManagedObjectContext> self = std::static_pointer_cast<ManagedObjectContext>(shared_from_this());
    // The lambda holds a strong reference to the context, so the context stays alive until the
    // queued work has run.
    queue_->async([self, work = std::move(work)] { work(); });
}

void ManagedObjectContext::performAndWait(const std::function<void()>& work) {
    // A call already running on the queue runs its work at once, rather than being queued behind
    // itself.
    if (queue_->isCurrent()) {
        work();
        return;
    }
    queue_->sync(work);
}

void ManagedObjectContext::assertOnQueue() const {
#ifndef NDEBUG
    // The check exists only in debug builds; release builds do not verify the queue.
    if (!queue_->isCurrent())
        PF_FATAL("A managed object context was used outside its queue \"" + queue_->label() +
                 "\": use perform or performAndWait");
#endif
}

Ref<ManagedObject> ManagedObjectContext::makeObject(const EntityDescription& entity) {
    // The cast relies on EntityDescription::objectClass, which only accepts non-abstract
    // ManagedObject subclasses.
    Ref<ManagedObject> object = std::static_pointer_cast<ManagedObject>(entity.objectClass().makeInstance());
    object->entity_ = &entity;
    object->context_ = std::static_pointer_cast<ManagedObjectContext>(shared_from_this());
    // There is one ToMany per relationship, indexed like entity.relationships(), and each starts
    // unloaded.
    object->relationships_.resize(entity.relationships().size());
    return object;
}

Ref<ManagedObject> ManagedObjectContext::insertNewObject(std::string_view entityName) {
    assertOnQueue();
    const EntityDescription* entity = store_->model().entity(entityName);
    if (!entity) PF_FATAL("The model has no entity \"" + std::string(entityName) + "\"");
    Ref<ManagedObject> object = makeObject(*entity);
    object->objectID_ = ManagedObjectID::makeTemporary(entity->name());
    object->state_ = ManagedObject::State::Inserted;
    object->attributes_.reserve(entity->attributes().size());
    for (const AttributeDescription& attribute : entity->attributes()) object->attributes_.push_back(attribute.defaultValue);
    // A new object has nothing in the store, so its empty relationships count as loaded and reads
    // never query the store.
    for (ManagedObject::ToMany& toMany : object->relationships_) toMany.loaded = true;
    inserted_.push_back(object);
    return object;
}

void ManagedObjectContext::deleteObject(const Ref<ManagedObject>& object) {
    assertOnQueue();
    // A null or already-deleted object is ignored, so deleting twice is harmless.
    if (!object || object->isDeleted()) return;
    if (object->managedObjectContext().get() != this) PF_FATAL("Deleting an object of another context");
    // An unsaved insertion never reached the store, so it is only dropped. A saved object is
    // queued for row deletion and leaves updated_, so its row is not written again.
    if (object->isInserted()) {
        removeFrom(inserted_, object.get());
    } else {
        removeFrom(updated_, object.get());
        deleted_.push_back(object);
    }
    object->state_ = ManagedObject::State::Deleted;

    const std::string& entityName = object->entity().name();
    // Removes the deleted object from each loaded relationship of another object that targets this
    // entity, notifying observers and marking the holder updated. Unloaded relationships are
    // skipped because loadRelationship leaves deleted members out anyway.
    auto forget = [&](ManagedObject* other) {
        const auto& relationships = other->entity().relationships();
        for (std::size_t i = 0; i < relationships.size(); ++i) {
            ManagedObject::ToMany& toMany = other->relationships_[i];
            if (relationships[i].destinationEntity != entityName || !toMany.loaded) continue;
            auto found = std::find_if(toMany.members.begin(), toMany.members.end(),
                                      [&](const WeakRef<ManagedObject>& m) { return m.lock() == object; });
            if (found == toMany.members.end()) continue;
            other->willChangeValueForKey(relationships[i].name);
            toMany.members.erase(found);
            toMany.changed = true;
            other->didChangeValueForKey(relationships[i].name);
            other->markUpdated();
        }
    };
    // registered_ still holds deleted but unsaved objects. markUpdated does nothing for them,
    // since their state is not Clean.
    for (auto& [id, other] : registered_) forget(other.get());
    for (const Ref<ManagedObject>& other : inserted_) forget(other.get());
}

void ManagedObjectContext::objectDidChange(ManagedObject& object) {
    // This is reached only from markUpdated on the Clean-to-Updated step, so updated_ holds no
    // duplicates.
    updated_.push_back(std::static_pointer_cast<ManagedObject>(object.shared_from_this()));
}

Ref<ManagedObject> ManagedObjectContext::registerRow(const EntityDescription& entity, PersistentStore::Row row) {
    Ref<ManagedObject> object = makeObject(entity);
    object->objectID_ = ManagedObjectID::makePermanent(store_->identifier(), entity.name(), row.primaryKey);
    object->state_ = ManagedObject::State::Clean;
    // The row's values are taken in the entity's attribute order and become the object's
    // attributes.
    object->attributes_ = std::move(row.values);
    registered_.emplace(object->objectID_, object);
    return object;
}

bool ManagedObjectContext::matches(const ManagedObject& object, const Predicate& predicate) const {
    std::optional<bool> result = detail::evaluate(predicate, object.entity(),
                                                  [&](std::size_t index) -> const Value& { return object.attributes_[index]; });
    // An undecided predicate result counts as no match.
    return result.value_or(false);
}

std::optional<std::vector<Ref<ManagedObject>>> ManagedObjectContext::executeFetchRequest(const FetchRequest& request,
                                                                                         Ref<Error>* error) {
    assertOnQueue();
    auto ofEntity = [&](const Ref<ManagedObject>& object) { return object->entity().name() == request.entityName; };
    // Unsaved insertions and changes of the entity are matched and ordered here, the rest by the store.
    const bool pending = std::any_of(inserted_.begin(), inserted_.end(), ofEntity) ||
                         std::any_of(updated_.begin(), updated_.end(), ofEntity);
    FetchRequest storeRequest = request;
    // With unsaved objects of this entity, store-side paging would apply to the wrong set. For
    // example, with offset 10 an inserted object that sorts first would shift the window. So the
    // store returns every match, and mergePendingObjects pages the result after merging.
    if (pending) storeRequest.fetchLimit = storeRequest.fetchOffset = 0;
    std::optional<std::vector<PersistentStore::Row>> rows = store_->fetch(storeRequest, error);
    if (!rows) return std::nullopt;
    const EntityDescription& entity = *store_->model().entity(request.entityName);
    std::vector<Ref<ManagedObject>> objects;
    objects.reserve(rows->size());
    for (PersistentStore::Row& row : *rows) {
        // Looking the row up by its permanent ID returns the instance already registered, keeping
        // one instance per row.
        auto found = registered_.find(ManagedObjectID::makePermanent(store_->identifier(), entity.name(), row.primaryKey));
        if (found == registered_.end()) {
            objects.push_back(registerRow(entity, std::move(row)));
            continue;
        }
        const Ref<ManagedObject>& object = found->second;
        // The store matched the saved row, but an updated object's current values may no longer
        // match, so it is rechecked in memory. Deleted objects are always dropped.
        if (object->isDeleted() || (object->isUpdated() && !matches(*object, request.predicate))) continue;
        // Only clean objects take up the row's values, so unsaved local edits are never
        // overwritten. Their relationships are marked unloaded so the next read fetches them
        // again.
        if (object->state_ == ManagedObject::State::Clean) {
            // Take up what another context saved since this one read the object.
            for (std::size_t i = 0; i < row.values.size(); ++i) {
                if (object->attributes_[i] == row.values[i]) continue;
                const std::string& key = entity.attributes()[i].name;
                object->willChangeValueForKey(key);
                object->attributes_[i] = std::move(row.values[i]);
                object->didChangeValueForKey(key);
            }
            for (ManagedObject::ToMany& toMany : object->relationships_) toMany.loaded = false;
        }
        objects.push_back(object);
    }
    if (pending) mergePendingObjects(request, entity, objects);
    return objects;
}

void ManagedObjectContext::mergePendingObjects(const FetchRequest& request, const EntityDescription& entity,
                                               std::vector<Ref<ManagedObject>>& objects) const {
    std::unordered_set<const ManagedObject*> present;
    // present keeps an object the store already returned from being added a second time below.
    for (const Ref<ManagedObject>& object : objects) present.insert(object.get());
    for (const auto* changed : {&updated_, &inserted_}) {
        for (const Ref<ManagedObject>& object : *changed) {
            // This adds updated objects that now match even though their saved row did not, as
            // well as matching inserted ones. Entities are compared by address within the model.
            if (&object->entity() == &entity && !present.count(object.get()) && matches(*object, request.predicate))
                objects.push_back(object);
        }
    }
    // Ties keep the store's order: saved objects by key, then unsaved ones as inserted.
    std::unordered_map<const ManagedObject*, std::size_t> insertionOrder;
    for (std::size_t i = 0; i < inserted_.size(); ++i) insertionOrder.emplace(inserted_[i].get(), i);
    auto tieOrder = [&](const ManagedObject& object) {
        auto found = insertionOrder.find(&object);
        // Saved objects rank by (0, primary key) and unsaved ones by (1, insertion index), so
        // saved ones come first on ties: (0, 7) < (1, 0).
        return found == insertionOrder.end() ? std::make_pair(0, static_cast<std::uint64_t>(object.objectID_.primaryKey()))
                                             : std::make_pair(1, static_cast<std::uint64_t>(found->second));
    };
    std::vector<std::pair<std::size_t, bool>> sorts;  // attribute index, ascending
    // The dereference requires every sort key to name an attribute of the entity.
    for (const SortDescriptor& sort : request.sortDescriptors) sorts.emplace_back(*entity.attributeIndex(sort.key), sort.ascending);
    std::stable_sort(objects.begin(), objects.end(), [&](const Ref<ManagedObject>& a, const Ref<ManagedObject>& b) {
        for (const auto& [index, ascending] : sorts) {
            const int order = detail::compareForSorting(entity.attributes()[index].type, a->attributes_[index],
                                                        b->attributes_[index]);
            // The first descriptor whose comparison is not equal decides the order; a descending
            // descriptor flips the comparison.
            if (order != 0) return ascending ? order < 0 : order > 0;
        }
        return tieOrder(*a) < tieOrder(*b);
    });
    // The offset is clamped so the erase stays in range: offset 10 on 4 objects removes all 4.
    const std::size_t offset = std::min(request.fetchOffset, objects.size());
    objects.erase(objects.begin(), objects.begin() + static_cast<std::ptrdiff_t>(offset));
    // A fetchLimit of 0 keeps everything.
    if (request.fetchLimit > 0 && objects.size() > request.fetchLimit) objects.resize(request.fetchLimit);
}

Ref<ManagedObject> ManagedObjectContext::objectForKey(const EntityDescription& entity, std::int64_t primaryKey,
                                                      Ref<Error>* error) {
    auto found = registered_.find(ManagedObjectID::makePermanent(store_->identifier(), entity.name(), primaryKey));
    // A registered object is returned even when deleted, so callers filter deleted objects
    // themselves.
    if (found != registered_.end()) return found->second;
    std::optional<PersistentStore::Row> row = store_->fetchRow(entity, primaryKey, error);
    // When the store yields no row, nullptr is returned and error is whatever fetchRow reported.
    return row ? registerRow(entity, std::move(*row)) : nullptr;
}

Ref<ManagedObject> ManagedObjectContext::existingObjectWithID(const ManagedObjectID& objectID, Ref<Error>* error) {
    assertOnQueue();
    // A temporary ID can only be found among this context's own insertions.
    if (objectID.isTemporary()) {
        auto inserted = std::find_if(inserted_.begin(), inserted_.end(),
                                     [&](const Ref<ManagedObject>& object) { return object->objectID_ == objectID; });
        if (inserted != inserted_.end()) return *inserted;
    }
    auto found = registered_.find(objectID);
    if (found != registered_.end() && !found->second->isDeleted()) return found->second;
    const EntityDescription* entity = store_->model().entity(objectID.entityName());
    // These cases answer ObjectNotFound without reading the store: a registered but deleted
    // object, a temporary ID not inserted here, an unknown entity, or another store's ID.
    if (found != registered_.end() || objectID.isTemporary() || !entity ||
        objectID.storeIdentifier() != store_->identifier()) {
        StoreError::report(error, notFound(objectID));
        return nullptr;
    }
    Ref<Error> fetchError;
    Ref<ManagedObject> object = objectForKey(*entity, objectID.primaryKey(), &fetchError);
    // The store's error is reported when there is one; otherwise the missing row becomes
    // ObjectNotFound.
    if (!object) StoreError::report(error, fetchError ? fetchError : notFound(objectID));
    return object;
}

bool ManagedObjectContext::loadRelationship(ManagedObject& object, std::size_t index) {
    ManagedObject::ToMany& toMany = object.relationships_[index];
    // An object with a temporary ID has no rows in the store, so there is nothing to read.
    if (object.objectID_.isTemporary()) {
        toMany.loaded = true;
        return true;
    }
    std::optional<std::vector<std::int64_t>> keys =
        store_->fetchRelationship(object.entity(), index, object.objectID_.primaryKey());
    // On failure, members and loaded are unchanged, so the next read tries again.
    if (!keys) return false;
    const EntityDescription& destination = *store_->model().entity(object.entity().relationships()[index].destinationEntity);
    toMany.members.clear();
    for (std::int64_t key : *keys) {
        Ref<ManagedObject> member = objectForKey(destination, key, nullptr);
        // Keys with no row, and objects deleted in this context, are left out.
        if (member && !member->isDeleted()) toMany.members.push_back(member);
    }
    toMany.loaded = true;
    return true;
}

bool ManagedObjectContext::hasChanges() const {
    assertOnQueue();
    return !inserted_.empty() || !updated_.empty() || !deleted_.empty();
}

bool ManagedObjectContext::writeChanges(Ref<Error>* error) {
    // The order matters. Deletes go first. Then keys are taken for every insertion before any row
    // is written, because exclusive sources and relationship rows must name inserted objects by
    // key. Rows are inserted and updated next, and relationship rows come last.
    for (const Ref<ManagedObject>& object : deleted_) {
        if (!store_->deleteRow(object->entity(), object->objectID_.primaryKey(), error)) return false;
    }
    for (std::size_t i = 0; i < inserted_.size(); ++i) {
        std::optional<std::int64_t> key = store_->nextPrimaryKey(inserted_[i]->entity(), error);
        if (!key) return false;
        inserted_[i]->savingKey_ = *key;
        // savingIndex_ lets a member find its own range in sources below.
        inserted_[i]->savingIndex_ = i;
    }
    auto keyOf = [&](const ManagedObject& object) {
        // Inserted objects use the key taken for this save; saved ones use the key in their
        // permanent ID.
        return object.isInserted() ? object.savingKey_ : object.objectID_.primaryKey();
    };
    auto forEachMember = [](const ManagedObject::ToMany& toMany, const auto& body) {
        for (const WeakRef<ManagedObject>& weak : toMany.members) {
            Ref<ManagedObject> member = weak.lock();
            // Expired and deleted members are skipped, so no relationship row names a removed
            // object.
            if (member && !member->isDeleted()) body(*member);
        }
    };
    const ManagedObjectModel& model = store_->model();
    // An inserted row names the sources that hold it exclusively: sources[firstSource[i] + slot]
    // for the i-th inserted object (0: none).
    std::vector<std::size_t> firstSource(inserted_.size() + 1, 0);
    for (std::size_t i = 0; i < inserted_.size(); ++i)
        firstSource[i + 1] = firstSource[i] + model.exclusiveRelationshipsTo(inserted_[i]->entity()).size();
    // A slot left at 0 means no source holds that insertion exclusively through that relationship.
    std::vector<std::int64_t> sources(firstSource.back(), 0);
    for (const auto* changed : {&inserted_, &updated_}) {
        for (const Ref<ManagedObject>& object : *changed) {
            const auto& relationships = object->entity().relationships();
            for (std::size_t i = 0; i < relationships.size(); ++i) {
                if (!relationships[i].exclusive || !object->relationships_[i].changed) continue;
                const std::size_t slot = model.exclusiveSlot(object->entity(), i);
                forEachMember(object->relationships_[i], [&](const ManagedObject& member) {
                    // Only inserted members have their source stored in their own row here. When
                    // two sources hold the same member, the one visited later overwrites, and
                    // updated objects are visited after inserted ones.
                    if (member.isInserted()) sources[firstSource[member.savingIndex_] + slot] = keyOf(*object);
                });
            }
        }
    }
    for (std::size_t i = 0; i < inserted_.size(); ++i) {
        const ManagedObject& object = *inserted_[i];
        const std::span<const std::int64_t> heldBy(sources.data() + firstSource[i],
                                                   firstSource[i + 1] - firstSource[i]);
        // heldBy passes exactly this insertion's slots, in the order the model's exclusive slots
        // define.
        if (!store_->insertRow(object.entity(), object.savingKey_, object.attributes_, heldBy, error)) return false;
    }
    for (const Ref<ManagedObject>& object : updated_) {
        if (!store_->updateRow(object->entity(), object->objectID_.primaryKey(), object->attributes_, error))
            return false;
    }
    for (const auto* changed : {&inserted_, &updated_}) {
        for (const Ref<ManagedObject>& object : *changed) {
            const auto& relationships = object->entity().relationships();
            for (std::size_t i = 0; i < relationships.size(); ++i) {
                const ManagedObject::ToMany& toMany = object->relationships_[i];
                if (!toMany.changed) continue;
                // An inserted source's inserted members already name it in their rows.
                const bool skipInserted = relationships[i].exclusive && object->isInserted();
                std::vector<std::int64_t> destinations;
                forEachMember(toMany, [&](const ManagedObject& member) {
                    if (!(skipInserted && member.isInserted())) destinations.push_back(keyOf(member));
                });
                // An inserted source's entries are added, and an updated source's entries are
                // replaced as a whole with the current members.
                const bool written =
                    object->isInserted()
                        ? store_->insertRelationship(object->entity(), i, keyOf(*object), destinations, error)
                        : store_->replaceRelationship(object->entity(), i, keyOf(*object), destinations, error);
                if (!written) return false;
            }
        }
    }
    return true;
}

bool ManagedObjectContext::save(Ref<Error>* error) {
    assertOnQueue();
    if (!hasChanges()) return true;
    // A failed transaction returns before any bookkeeping, so every change stays pending and save
    // can run again. savingKey_ is then taken afresh.
    if (!store_->performTransaction([&](Ref<Error>* failure) { return writeChanges(failure); }, error))
        return false;

    registered_.reserve(registered_.size() + inserted_.size());
    for (const Ref<ManagedObject>& object : inserted_) {
        // Temporary IDs become permanent from the key written in this save, and the objects join
        // registered_.
        object->objectID_ =
            ManagedObjectID::makePermanent(store_->identifier(), object->entity().name(), object->savingKey_);
        registered_.emplace(object->objectID_, object);
    }
    for (const auto* saved : {&inserted_, &updated_}) {
        for (const Ref<ManagedObject>& object : *saved) {
            object->state_ = ManagedObject::State::Clean;
            // Clearing changed keeps the next save from rewriting relationships that are already
            // stored.
            for (ManagedObject::ToMany& toMany : object->relationships_) toMany.changed = false;
        }
    }
    for (const Ref<ManagedObject>& object : deleted_) {
        registered_.erase(object->objectID_);
        // Saved deletions leave the registry and lose their context, so managedObjectContext()
        // returns nullptr for them.
        object->context_.reset();
    }
    inserted_.clear();
    updated_.clear();
    deleted_.clear();
    return true;
}

void ManagedObjectContext::reset() {
    assertOnQueue();
    // updated_ objects are all in registered_, so detaching these three groups reaches every
    // tracked object. Detached objects no longer load relationships through this context or report
    // changes to it.
    for (auto& [id, object] : registered_) object->context_.reset();
    for (const Ref<ManagedObject>& object : inserted_) object->context_.reset();
    for (const Ref<ManagedObject>& object : deleted_) object->context_.reset();
    registered_.clear();
    inserted_.clear();
    updated_.clear();
    deleted_.clear();
}

}  // namespace pf
