#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Store/FetchRequest.h"
#include "Platform/Store/ManagedObjectModel.h"

struct sqlite3;

namespace pf {

class SQLiteStatement;

// Where the objects of a model live: an SQLite database file in write-ahead-log mode, or
// an in-memory database that lasts as long as the store object.
//
// Each entity is a table ("e_<Entity>": a key "pk", handed out by the store and never reused,
// and one column "a_<attribute>" per attribute). A shared to-many relationship is a table
// "r_<Entity>.<relationship>" of (source, destination) keys; an exclusive one is a column
// "s_<Entity>.<relationship>" of the destination's table holding the source's key. The table
// "qx_store_metadata" names the file's format and holds the store's identifier (a UUID made
// when the file is created), the model's version and fingerprint, and the last key handed
// out per entity. Opening refuses a file that is not a database or is damaged
// (Damaged), an SQLite database without that table (NotAStore: nothing is written to it)
// and a store of another model (IncompatibleModel); an empty file becomes a new store.
//
// Contexts read and write through this class; callers outside the store module use
// ManagedObjectContext. Row values are in the attributes' canonical form (see
// AttributeDescription::coerce).
//
// Thread rule: thread-safe. The connection is used under the store's lock; a transaction
// holds the lock from begin to commit, so saves of several contexts follow one another.
class PersistentStore {
public:
    struct Row {
        std::int64_t primaryKey = 0;
        std::vector<Value> values;  // one per attribute of the entity, in declaration order
    };

    static std::shared_ptr<PersistentStore> openAtPath(std::string_view path,
                                                       std::shared_ptr<const ManagedObjectModel> model,
                                                       Ref<Error>* error = nullptr);
    static std::shared_ptr<PersistentStore> openInMemory(std::shared_ptr<const ManagedObjectModel> model,
                                                         Ref<Error>* error = nullptr);
    // The model version recorded in the store file at `path`, read without opening it as a
    // store of any model; nullopt with an error for a file that is not one of our stores.
    static std::optional<std::int64_t> modelVersionOfStoreAtPath(std::string_view path, Ref<Error>* error = nullptr);

    ~PersistentStore();
    PersistentStore(const PersistentStore&) = delete;
    PersistentStore& operator=(const PersistentStore&) = delete;

    const std::string& path() const { return path_; }  // empty for an in-memory store
    bool isInMemory() const { return path_.empty(); }
    const std::string& identifier() const { return identifier_; }
    const ManagedObjectModel& model() const { return *model_; }

    // --- Reading ------------------------------------------------------------------
    std::optional<std::vector<Row>> fetch(const FetchRequest& request, Ref<Error>* error = nullptr);
    // The row with this key; nullopt without an error when there is none.
    std::optional<Row> fetchRow(const EntityDescription& entity, std::int64_t primaryKey, Ref<Error>* error = nullptr);
    // The destination keys of one object's relationship, in key order.
    std::optional<std::vector<std::int64_t>> fetchRelationship(const EntityDescription& entity,
                                                               std::size_t relationship, std::int64_t source,
                                                               Ref<Error>* error = nullptr);

    // --- Writing ------------------------------------------------------------------
    // Runs `body` in one SQLite transaction under the store's lock and commits when it
    // returns true; rolls everything back otherwise. The row operations below may only be
    // called from inside `body`.
    bool performTransaction(const std::function<bool(Ref<Error>*)>& body, Ref<Error>* error = nullptr);
    // A key for a new row of the entity, never handed out before in this store (not even to
    // rows deleted since); the keys handed out are kept when the transaction commits.
    std::optional<std::int64_t> nextPrimaryKey(const EntityDescription& entity, Ref<Error>* error);
    // Inserts a row under a key from nextPrimaryKey. `sources` holds a key per exclusive
    // relationship to the entity (model().exclusiveRelationshipsTo(entity)): the object that
    // holds the row there, or 0 for none.
    bool insertRow(const EntityDescription& entity, std::int64_t primaryKey, const std::vector<Value>& values,
                   std::span<const std::int64_t> sources, Ref<Error>* error);
    bool updateRow(const EntityDescription& entity, std::int64_t primaryKey, const std::vector<Value>& values,
                   Ref<Error>* error);
    // Deletes the row and every relationship entry from or to it.
    bool deleteRow(const EntityDescription& entity, std::int64_t primaryKey, Ref<Error>* error);
    bool replaceRelationship(const EntityDescription& entity, std::size_t relationship, std::int64_t source,
                             const std::vector<std::int64_t>& destinations, Ref<Error>* error);
    // Adds relationship entries for a row inserted in this transaction: keys are never reused,
    // so such a row has no entries to clear. (Rows inserted in the transaction are given to an
    // exclusive relationship when inserted: pass only the other destinations.)
    bool insertRelationship(const EntityDescription& entity, std::size_t relationship, std::int64_t source,
                            const std::vector<std::int64_t>& destinations, Ref<Error>* error);

private:
    std::string insertStatementText(const EntityDescription& entity) const;
    // Takes every destination of an exclusive relationship from the source bound as ?1.
    std::string releaseStatementText(const EntityDescription& source,
                                     const RelationshipDescription& relationship) const;

    PersistentStore(std::string path, std::shared_ptr<const ManagedObjectModel> model, sqlite3* database,
                    std::string identifier);
    static std::shared_ptr<PersistentStore> open(std::string path, std::shared_ptr<const ManagedObjectModel> model,
                                                 Ref<Error>* error);
    // A cached prepared statement for `sql`, reset and without bindings; nullptr with an
    // error when it cannot be prepared. Called under the lock.
    SQLiteStatement* statement(const std::string& sql, Ref<Error>* error);
    bool saveLastKeys(Ref<Error>* error);
    // Runs a cached statement binding `first` (and `second`, when given) until it is done.
    bool run(const std::string& sql, std::int64_t first, std::optional<std::int64_t> second, Ref<Error>* error);
    Ref<Error> failure(int code, std::string_view action) const;
    void assertInTransaction() const;

    const std::string path_;
    const std::shared_ptr<const ManagedObjectModel> model_;
    const std::string identifier_;
    std::mutex mutex_;
    sqlite3* database_;  // guarded by mutex_
    std::unordered_map<std::string, std::unique_ptr<SQLiteStatement>> statements_;  // guarded by mutex_
    // The text of each entity's and relationship's insertion, made once (the model outlives
    // the store's use of it).
    std::unordered_map<const EntityDescription*, std::string> insertStatements_;  // guarded by mutex_
    std::unordered_map<const RelationshipDescription*, std::string> relationshipInsertStatements_;  // guarded by mutex_
    std::thread::id transactionThread_;  // guarded by mutex_
    // The last key handed out per entity in the transaction under way.
    std::unordered_map<const EntityDescription*, std::int64_t> lastKeys_;  // guarded by mutex_
};

}  // namespace pf
