/*
 * Keeps a ManagedObjectModel's objects in one SQLite database. Each entity becomes a table keyed
 * by pk, with one column per attribute. Each non-exclusive relationship becomes a join table of
 * (source, destination) keys. Each exclusive relationship becomes a column in its destination's
 * table that holds the source's key. open creates the file, or checks its metadata against the
 * model; fetches translate predicates into SQL with bound values; writes must run inside
 * performTransaction, on the thread that called it. Every statement comes from a cache of prepared
 * statements used under mutex_ and is reset by ResetOnExit once its use ends.
 */
#include "Platform/Store/PersistentStore.h"

#include <sqlite3.h>

#include <algorithm>

#include "Platform/Foundation/Assert.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Store/StoreError.h"
#include "Platform/SQLite/SQLiteStatement.h"

namespace pf {
namespace {


// Stored under the "format" metadata key; a database with tables but a different value here is
// reported as NotAStore.
constexpr std::string_view kFormat = "quorix-object-graph-store";
// 2: keys handed out by the store (its "lastKey.<Entity>" metadata) and exclusive
// relationships kept in their destinations' rows.
constexpr std::int64_t kFormatVersion = 2;
// With this timeout, a connection that finds the file locked by another one retries for up to ten
// seconds before the call fails as busy.
constexpr int kBusyTimeoutMilliseconds = 10000;
// When the cache reaches this size on a miss, the whole cache is dropped, not one entry.
constexpr std::size_t kStatementCacheLimit = 256;

// Keeps a borrowed statement's read or write lock no longer than its use.
class ResetOnExit {
public:
    // A null statement is allowed and makes the destructor do nothing. Copying is deleted so the
    // reset happens exactly once.
    explicit ResetOnExit(SQLiteStatement* statement) : statement_(statement) {}
    ~ResetOnExit() {
        if (statement_) statement_->reset();
    }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

private:
    SQLiteStatement* statement_;
};

// Extended result codes are enabled on every connection, so the low eight bits give the primary
// code. For example, SQLITE_CORRUPT_INDEX masks to SQLITE_CORRUPT and counts as damage.
bool isDamage(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// The prefix and quotes keep entity names that are SQL keywords apart from each other and from
// qx_store_metadata. For example, entity Order gives the table "e_Order".
std::string tableName(const EntityDescription& entity) { return "\"e_" + entity.name() + "\""; }
std::string columnName(const AttributeDescription& attribute) { return "\"a_" + attribute.name + "\""; }
std::string joinTableName(const EntityDescription& entity, const RelationshipDescription& relationship) {
    // A dot cannot occur in names, so no two relationships share a table.
    return "\"r_" + entity.name() + "." + relationship.name + "\"";
}
// The column of an exclusive relationship's destination table holding the source's key.
std::string sourceColumnName(const EntityDescription& source, const RelationshipDescription& relationship) {
    // For example, relationship items of Folder adds the column "s_Folder.items" to the
    // destination entity's table.
    return "\"s_" + source.name() + "." + relationship.name + "\"";
}
// For example, entity Note keeps its last handed-out key under "lastKey.Note".
std::string lastKeyMetadataKey(const EntityDescription& entity) { return "lastKey." + entity.name(); }

// Dates are stored as REAL seconds since 1970, matching bindValue and columnValue. The trailing
// return covers a value outside the enumeration.
const char* columnType(AttributeType type) {
    switch (type) {
    case AttributeType::Integer:
    case AttributeType::Boolean: return "INTEGER";
    case AttributeType::Double:
    case AttributeType::Date: return "REAL";
    case AttributeType::Data: return "BLOB";
    case AttributeType::String:
    case AttributeType::UUID:
    case AttributeType::URL: return "TEXT";
    }
    return "BLOB";
}

// Builds one multi-statement script, which open runs with a single sqlite3_exec inside its
// creating transaction. Source columns follow the order of exclusiveRelationshipsTo, the same
// order insertStatementText and insertRow use.
std::string schemaSQL(const ManagedObjectModel& model) {
    std::string sql = "CREATE TABLE qx_store_metadata(key TEXT PRIMARY KEY NOT NULL, value);";
    for (const EntityDescription& entity : model.entities()) {
        sql += "CREATE TABLE " + tableName(entity) + "(pk INTEGER PRIMARY KEY";
        for (const AttributeDescription& attribute : entity.attributes())
            sql += ", " + columnName(attribute) + " " + columnType(attribute.type);
        // These columns are nullable; NULL means no object holds this row through that
        // relationship.
        for (const ManagedObjectModel::RelationshipRef& holder : model.exclusiveRelationshipsTo(entity))
            sql += ", " + sourceColumnName(*holder.source, holder.source->relationships()[holder.index]) + " INTEGER";
        sql += ");";
        // Indexing the source column lets fetchRelationship and the release statement find a
        // source's destinations without scanning the table.
        for (const ManagedObjectModel::RelationshipRef& holder : model.exclusiveRelationshipsTo(entity)) {
            const RelationshipDescription& relationship = holder.source->relationships()[holder.index];
            sql += "CREATE INDEX \"i_" + holder.source->name() + "." + relationship.name + "\" ON " +
                   tableName(entity) + "(" + sourceColumnName(*holder.source, relationship) + ");";
        }
        for (const RelationshipDescription& relationship : entity.relationships()) {
            if (relationship.exclusive) continue;
            const std::string join = joinTableName(entity, relationship);
            // The (source, destination) primary key stores each pair once. insertRelationship's
            // INSERT OR IGNORE relies on this to drop duplicates.
            sql += "CREATE TABLE " + join +
                   "(source INTEGER NOT NULL, destination INTEGER NOT NULL, PRIMARY KEY(source, destination)) "
                   "WITHOUT ROWID;";
            // This index serves deleteRow's removal of the pairs whose destination is the deleted
            // row.
            sql += "CREATE INDEX \"i_" + entity.name() + "." + relationship.name + "\" ON " + join + "(destination);";
        }
    }
    return sql;
}

// Binds a value in its attribute's canonical form (nil as NULL). When the value outlives the
// statement's step, its bytes are bound where they are instead of being copied.
int bindValue(sqlite3_stmt* statement, int index, AttributeType type, const Value& value,
              bool outlivesStep = false) {
    // SQLITE_STATIC makes SQLite read the caller's bytes in place. SQLITE_TRANSIENT makes it take
    // its own copy before the bind call returns.
    const auto bytesLifetime = outlivesStep ? SQLITE_STATIC : SQLITE_TRANSIENT;
    if (value.isNil()) return sqlite3_bind_null(statement, index);
    switch (type) {
    case AttributeType::Integer:
    case AttributeType::Boolean: return sqlite3_bind_int64(statement, index, value.int64Value());
    case AttributeType::Double: return sqlite3_bind_double(statement, index, value.doubleValue());
    case AttributeType::Date: return sqlite3_bind_double(statement, index, value.date()->timeIntervalSince1970());
    case AttributeType::Data: {
        // Empty data binds "" rather than a null pointer, because a null pointer makes
        // sqlite3_bind_blob64 bind NULL. This keeps empty data distinct from nil.
        const Data& data = *value.data();
        return sqlite3_bind_blob64(statement, index, data.empty() ? "" : static_cast<const void*>(data.bytes()),
                                   data.size(), bytesLifetime);
    }
    case AttributeType::String: {
        const std::string& text = *value.string();
        return sqlite3_bind_text64(statement, index, text.data(), text.size(), bytesLifetime, SQLITE_UTF8);
    }
    case AttributeType::UUID: {
        // The UUID text is a local temporary, so it is always copied, whatever outlivesStep says.
        const std::string text = value.uuid()->string();
        return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    case AttributeType::URL: {
        const std::string& text = value.url()->absoluteString();
        return sqlite3_bind_text64(statement, index, text.data(), text.size(), bytesLifetime, SQLITE_UTF8);
    }
    }
    // Reached only for a type outside the enumeration; callers report any code other than
    // SQLITE_OK as a failure.
    return SQLITE_MISUSE;
}

// Binds a predicate's number as it is, so that `integer < 2.5` compares with 2.5.
int bindNumber(sqlite3_stmt* statement, int index, const Number& number) {
    // An unsigned number above INT64_MAX would wrap negative as an int64. It is bound as a double
    // instead, so 2^64 - 1 compares as a huge positive value.
    if (number.kind() == Number::Kind::Double) return sqlite3_bind_double(statement, index, number.doubleValue());
    if (number.kind() == Number::Kind::UInt && number.uint64Value() > static_cast<std::uint64_t>(INT64_MAX))
        return sqlite3_bind_double(statement, index, number.doubleValue());
    return sqlite3_bind_int64(statement, index, number.int64Value());
}

// SQLite returns a null pointer for a NULL cell, which gives an empty view here. The view points
// into SQLite's buffer and is valid only until the statement steps or resets.
std::string_view columnText(sqlite3_stmt* statement, int column) {
    const auto* bytes = sqlite3_column_text(statement, column);
    return bytes ? std::string_view(reinterpret_cast<const char*>(bytes),
                                    static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                 : std::string_view();
}

// Reads a column back into the attribute's canonical form. A cell of an unexpected kind
// (the file was edited by hand) reads as the nearest value of the type, or nil.
Value columnValue(sqlite3_stmt* statement, int column, AttributeType type) {
    // NULL is checked first, so a NULL cell reads as nil for every attribute type.
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) return Value();
    switch (type) {
    case AttributeType::Integer: return Value(static_cast<std::int64_t>(sqlite3_column_int64(statement, column)));
    case AttributeType::Boolean: return Value(sqlite3_column_int64(statement, column) != 0);
    case AttributeType::Double: return Value(sqlite3_column_double(statement, column));
    case AttributeType::Date: return Value(Date(sqlite3_column_double(statement, column)));
    case AttributeType::Data: {
        const void* bytes = sqlite3_column_blob(statement, column);
        // The size is read after sqlite3_column_blob, the order SQLite's documentation gives so
        // that the byte count matches the pointer returned.
        const int size = sqlite3_column_bytes(statement, column);
        return Value(Data(static_cast<const std::uint8_t*>(bytes), static_cast<std::size_t>(size)));
    }
    case AttributeType::String: return Value(columnText(statement, column));
    case AttributeType::UUID: {
        // Text that does not parse as a UUID reads as nil rather than failing the fetch.
        std::optional<UUID> uuid = UUID::fromString(columnText(statement, column));
        return uuid ? Value(*uuid) : Value();
    }
    case AttributeType::URL: {
        std::optional<URL> url = URL::fromString(columnText(statement, column));
        return url ? Value(*url) : Value();
    }
    }
    return Value();
}

// A predicate's values waiting to be bound, in the order of their placeholders.
struct Binding {
    // The attribute's type decides how bindValue binds value when asNumber is false.
    AttributeType type;
    Value value;
    bool asNumber;  // bind the number as it is rather than in the attribute's form
};

// These are the only types for which a raw number is bound as it is.
bool isNumeric(AttributeType type) {
    return type == AttributeType::Integer || type == AttributeType::Double || type == AttributeType::Boolean;
}

// Reports an InvalidRequest error; the result of StoreError::report is what the predicate builders
// return as their failure.
bool invalid(Ref<Error>* error, const std::string& description) {
    return StoreError::report(error, StoreError::make(StoreError::InvalidRequest, description));
}

// Adds the value of a comparison with `attribute` to the bindings; false when it does not fit.
bool addBinding(const EntityDescription& entity, const AttributeDescription& attribute, const Value& value,
                std::vector<Binding>& bindings, Ref<Error>* error) {
    // A number compared with a numeric attribute is not coerced. For example, comparing an Integer
    // attribute with 2.5 binds the double 2.5, so a stored 2 satisfies `< 2.5`.
    if (isNumeric(attribute.type) && value.number()) {
        bindings.push_back({attribute.type, value, true});
        return true;
    }
    // Every other value is put into the attribute's canonical form first; a value that cannot be
    // coerced makes the whole request invalid.
    std::optional<Value> canonical = attribute.coerce(value);
    if (!canonical)
        return invalid(error, "The value " + value.description() + " cannot be compared with " + entity.name() + "." +
                                  attribute.name);
    bindings.push_back({attribute.type, std::move(*canonical), false});
    return true;
}

// Only attributes can be filtered or sorted on; a relationship name or unknown key fails here with
// a request error.
const AttributeDescription* attributeForKey(const EntityDescription& entity, const std::string& key, Ref<Error>* error) {
    std::optional<std::size_t> index = entity.attributeIndex(key);
    if (!index) {
        invalid(error, "The entity " + entity.name() + " has no attribute \"" + key + "\" to fetch by");
        return nullptr;
    }
    return &entity.attributes()[*index];
}

// Appends SQL text and bindings in step: every "?" it writes is matched by exactly one binding
// pushed in the same order, so fetch can bind the Nth binding to placeholder N. It stops at the
// first error, leaving sql and bindings partly built.
bool appendPredicate(const Predicate& predicate, const EntityDescription& entity, std::string& sql,
                     std::vector<Binding>& bindings, Ref<Error>* error) {
    switch (predicate.kind()) {
    // "WHERE 1" matches every row.
    case Predicate::Kind::True: sql += "1"; return true;
    // And and Or take exactly two operands. The parentheses keep nested operators grouped as the
    // predicate tree groups them.
    case Predicate::Kind::And:
    case Predicate::Kind::Or: {
        sql += "(";
        if (!appendPredicate(predicate.operands()[0], entity, sql, bindings, error)) return false;
        sql += predicate.kind() == Predicate::Kind::And ? " AND " : " OR ";
        if (!appendPredicate(predicate.operands()[1], entity, sql, bindings, error)) return false;
        sql += ")";
        return true;
    }
    case Predicate::Kind::Not:
        sql += "NOT (";
        if (!appendPredicate(predicate.operands()[0], entity, sql, bindings, error)) return false;
        sql += ")";
        return true;
    case Predicate::Kind::In: {
        const AttributeDescription* attribute = attributeForKey(entity, predicate.keyName(), error);
        if (!attribute) return false;
        const std::string column = columnName(*attribute);
        std::string members;
        bool matchesNil = false;
        // The predicate's value is read as an array. nil members are taken out of the IN list,
        // because "IN (NULL)" never matches; they become an IS NULL test instead.
        for (const Value& member : *predicate.value().array()) {
            if (member.isNil() || member.isNull()) {
                matchesNil = true;
                continue;
            }
            if (!addBinding(entity, *attribute, member, bindings, error)) return false;
            members += members.empty() ? "?" : ", ?";
        }
        // For example, {1, nil, 3} gives ("a_x" IN (?, ?) OR "a_x" IS NULL), and an empty list
        // gives (0), which matches nothing.
        sql += "(" + (members.empty() ? std::string("0") : column + " IN (" + members + ")");
        if (matchesNil) sql += " OR " + column + " IS NULL";
        sql += ")";
        return true;
    }
    case Predicate::Kind::Comparison: {
        const AttributeDescription* attribute = attributeForKey(entity, predicate.keyName(), error);
        if (!attribute) return false;
        const std::string column = columnName(*attribute);
        const Value& value = predicate.value();
        const bool isNil = value.isNil() || value.isNull();
        switch (predicate.comparisonOperator()) {
        case Predicate::Operator::Equal:
            // "= NULL" is never true in SQL, so equality with nil is written as IS NULL.
            if (isNil) {
                sql += column + " IS NULL";
                return true;
            }
            sql += column + " = ?";
            break;
        case Predicate::Operator::NotEqual:
            if (isNil) {
                sql += column + " IS NOT NULL";
                return true;
            }
            // IS NOT is used rather than != so that rows holding NULL count as unequal to a
            // non-nil value; "NULL != 5" is NULL and would drop those rows.
            sql += column + " IS NOT ?";
            break;
        case Predicate::Operator::Less: sql += column + " < ?"; break;
        case Predicate::Operator::LessOrEqual: sql += column + " <= ?"; break;
        case Predicate::Operator::Greater: sql += column + " > ?"; break;
        case Predicate::Operator::GreaterOrEqual: sql += column + " >= ?"; break;
        }
        // Only ordering operators reach this point with nil, because Equal and NotEqual returned
        // above. The nil binding still fills the placeholder just written.
        if (isNil) {
            // An ordering comparison with nil: "column < NULL" is never true.
            bindings.push_back({attribute->type, Value(), false});
            return true;
        }
        return addBinding(entity, *attribute, value, bindings, error);
    }
    }
    // Reached only for a predicate kind outside the switch.
    return invalid(error, "Unknown predicate");
}

// The column order is pk, then attributes in model order; readRow reads columns by that position.
std::string selectColumns(const EntityDescription& entity) {
    std::string sql = "SELECT pk";
    for (const AttributeDescription& attribute : entity.attributes()) sql += ", " + columnName(attribute);
    return sql + " FROM " + tableName(entity);
}

// Reads column 0 as the key and columns 1 to n as the entity's attributes, in order.
PersistentStore::Row readRow(sqlite3_stmt* statement, const EntityDescription& entity) {
    PersistentStore::Row row;
    row.primaryKey = sqlite3_column_int64(statement, 0);
    row.values.reserve(entity.attributes().size());
    int column = 1;
    for (const AttributeDescription& attribute : entity.attributes())
        row.values.push_back(columnValue(statement, column++, attribute.type));
    return row;
}

// On failure the error stays on the connection, where callers read it with
// sqlite3_extended_errcode. The SQL may hold several statements.
bool execute(sqlite3* database, const std::string& sql) {
    return sqlite3_exec(database, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The metadata of an opened file: what it says about itself.
struct Metadata {
    // Each field keeps its default when its key is missing from the file; open then rejects the
    // file because a value does not match.
    std::string format;
    std::int64_t formatVersion = 0;
    std::int64_t modelVersion = 0;
    std::string fingerprint;
    std::string identifier;
};

// Opens a connection and reads what the file holds. `tableCount` 0 means a new, empty
// database. Errors carry the path and SQLite's code; the connection is closed on failure.
struct OpenedFile {
    sqlite3* database = nullptr;
    int tableCount = 0;
    std::optional<Metadata> metadata;  // nullopt when the file has tables but no metadata
};

// Uses the connection's own message when there is a connection, since sqlite3_open_v2 can return
// one even when it fails. Otherwise it uses SQLite's generic text for the code. Damage codes
// become Damaged and everything else OpenFailed.
Ref<Error> openError(std::string_view path, sqlite3* database, int code, std::string_view action) {
    const std::string reason = database ? sqlite3_errmsg(database) : sqlite3_errstr(code);
    const std::string where = path.empty() ? std::string("The in-memory store") : "The store “" + std::string(path) + "”";
    if (isDamage(code))
        return StoreError::make(StoreError::Damaged, where + " is damaged or not a database (" + reason + ")", path, code);
    return StoreError::make(StoreError::OpenFailed, where + " failed while " + std::string(action) + ": " + reason, path,
                            code);
}

std::optional<OpenedFile> openFile(const std::string& path, bool create, Ref<Error>* error) {
    OpenedFile opened;
    // Without create the file opens read-only, so probing a path never creates or changes a file.
    // With SQLITE_OPEN_NOMUTEX, SQLite does not serialize calls on the connection itself;
    // PersistentStore locks mutex_ around its statement use.
    const int flags = (create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
                      SQLITE_OPEN_NOMUTEX | (path.empty() ? SQLITE_OPEN_MEMORY : 0);
    int result = sqlite3_open_v2(path.empty() ? ":memory:" : path.c_str(), &opened.database, flags, nullptr);
    // The error is built before the close, because its message comes from the connection.
    // sqlite3_close_v2 does nothing when given a null handle.
    auto fail = [&](int code, std::string_view action) -> std::optional<OpenedFile> {
        StoreError::report(error, openError(path, opened.database, code, action));
        sqlite3_close_v2(opened.database);
        return std::nullopt;
    };
    if (result != SQLITE_OK) return fail(result, "opening");
    // Must come before any statement so that every later code carries its extended form for
    // isDamage.
    sqlite3_extended_result_codes(opened.database, 1);
    sqlite3_busy_timeout(opened.database, kBusyTimeoutMilliseconds);
    {
        // SQLite reads the file only when first asked to, so this count is where a file that is
        // not a database fails, with SQLITE_NOTADB.
        SQLiteStatement count(opened.database, "SELECT count(*) FROM sqlite_master");
        if (!count.prepared()) return fail(count.prepareResult(), "reading its schema");
        result = count.step();
        if (result != SQLITE_ROW) return fail(result, "reading its schema");
        opened.tableCount = static_cast<int>(count.integer(0));
    }
    // A database with no tables is new; metadata stays nullopt and open writes the schema.
    if (opened.tableCount == 0) return opened;
    // quick_check returns the single row "ok" for a sound file and otherwise a row describing the
    // first problem. In-memory databases skip the check.
    if (!path.empty()) {
        SQLiteStatement check(opened.database, "PRAGMA quick_check");
        if (!check.prepared()) return fail(check.prepareResult(), "checking it");
        result = check.step();
        if (result != SQLITE_ROW) return fail(result, "checking it");
        if (check.text(0) != "ok") {
            StoreError::report(error, StoreError::make(StoreError::Damaged,
                                                       "The store “" + path + "” is damaged (" + check.text(0) + ")",
                                                       path, SQLITE_CORRUPT));
            sqlite3_close_v2(opened.database);
            return std::nullopt;
        }
    }
    SQLiteStatement hasMetadata(opened.database,
                                "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'qx_store_metadata'");
    if (!hasMetadata.prepared() || (result = hasMetadata.step()) != SQLITE_ROW)
        return fail(hasMetadata.prepared() ? result : hasMetadata.prepareResult(), "reading its schema");
    // Tables without the metadata table leave metadata as nullopt, which callers report as
    // NotAStore.
    if (hasMetadata.integer(0) == 0) return opened;

    SQLiteStatement read(opened.database, "SELECT key, value FROM qx_store_metadata");
    if (!read.prepared()) return fail(read.prepareResult(), "reading its metadata");
    Metadata metadata;
    // Keys other than the five read here, such as the lastKey entries, are skipped.
    while ((result = read.step()) == SQLITE_ROW) {
        const std::string key = read.text(0);
        if (key == "format") metadata.format = read.text(1);
        else if (key == "formatVersion") metadata.formatVersion = read.integer(1);
        else if (key == "modelVersion") metadata.modelVersion = read.integer(1);
        else if (key == "modelFingerprint") metadata.fingerprint = read.text(1);
        else if (key == "identifier") metadata.identifier = read.text(1);
    }
    // Any code other than SQLITE_DONE means reading stopped early.
    if (result != SQLITE_DONE) return fail(result, "reading its metadata");
    opened.metadata = std::move(metadata);
    return opened;
}

// Writes the five metadata keys with one statement, resetting and rebinding it for each key. It
// stops at the first failure, and open then rolls back.
bool writeMetadata(sqlite3* database, const ManagedObjectModel& model, const std::string& identifier) {
    SQLiteStatement insert(database, "INSERT INTO qx_store_metadata(key, value) VALUES(?1, ?2)");
    if (!insert.prepared()) return false;
    // A generic lambda, so one helper binds both text and int64 values.
    auto put = [&](std::string_view key, auto value) {
        insert.reset();
        return insert.bind(1, key) && insert.bind(2, value) && insert.step() == SQLITE_DONE;
    };
    return put("format", kFormat) && put("formatVersion", kFormatVersion) &&
           put("modelVersion", model.version()) && put("modelFingerprint", std::string_view(model.fingerprint())) &&
           put("identifier", std::string_view(identifier));
}

Ref<Error> notAStore(const std::string& path) {
    return StoreError::make(StoreError::NotAStore,
                            "The file “" + path + "” is an SQLite database but not an object store", path);
}

}  // namespace

// An empty path is rejected here because open treats an empty path as an in-memory store.
std::shared_ptr<PersistentStore> PersistentStore::openAtPath(std::string_view path,
                                                             std::shared_ptr<const ManagedObjectModel> model,
                                                             Ref<Error>* error) {
    if (path.empty()) {
        StoreError::report(error, StoreError::make(StoreError::OpenFailed, "A store file needs a path"));
        return nullptr;
    }
    return open(std::string(path), std::move(model), error);
}

std::shared_ptr<PersistentStore> PersistentStore::openInMemory(std::shared_ptr<const ManagedObjectModel> model,
                                                               Ref<Error>* error) {
    return open(std::string(), std::move(model), error);
}

// Opens read-only and closes at once. Only the format is checked, not the format version or
// fingerprint, so the model version of a store that cannot be opened with the current model is
// still reported. A file without tables has no metadata and is reported as NotAStore.
std::optional<std::int64_t> PersistentStore::modelVersionOfStoreAtPath(std::string_view path, Ref<Error>* error) {
    const std::string file(path);
    std::optional<OpenedFile> opened = openFile(file, false, error);
    if (!opened) return std::nullopt;
    sqlite3_close_v2(opened->database);
    if (!opened->metadata || opened->metadata->format != kFormat) {
        StoreError::report(error, notAStore(file));
        return std::nullopt;
    }
    return opened->metadata->modelVersion;
}

// An existing database is checked in this order: format, then format version and identifier, then
// model version and fingerprint. A new one gets its schema and metadata. The store takes ownership
// of the connection only on success; fail closes it on every error path.
std::shared_ptr<PersistentStore> PersistentStore::open(std::string path,
                                                       std::shared_ptr<const ManagedObjectModel> model,
                                                       Ref<Error>* error) {
    PF_ASSERT(model);
    std::optional<OpenedFile> opened = openFile(path, true, error);
    if (!opened) return nullptr;
    sqlite3* database = opened->database;
    auto fail = [&](Ref<Error> failure) -> std::shared_ptr<PersistentStore> {
        sqlite3_close_v2(database);
        StoreError::report(error, std::move(failure));
        return nullptr;
    };
    std::string identifier;
    if (opened->tableCount > 0) {
        if (!opened->metadata || opened->metadata->format != kFormat) return fail(notAStore(path));
        const Metadata& metadata = *opened->metadata;
        if (metadata.formatVersion != kFormatVersion || metadata.identifier.empty())
            return fail(StoreError::make(StoreError::IncompatibleModel,
                                         "The store “" + path + "” was written in another format (version " +
                                             std::to_string(metadata.formatVersion) + ")",
                                         path));
        // Both must match. For example, renaming an attribute without raising the version changes
        // the fingerprint, so the store is refused.
        if (metadata.modelVersion != model->version() || metadata.fingerprint != model->fingerprint())
            return fail(StoreError::make(StoreError::IncompatibleModel,
                                         "The store “" + path + "” holds model version " +
                                             std::to_string(metadata.modelVersion) + ", not the expected model version " +
                                             std::to_string(model->version()),
                                         path));
        // The store keeps the identifier written when it was created.
        identifier = metadata.identifier;
    }
    // Only files switch to the write-ahead log; an in-memory database keeps its own journal.
    if (!path.empty() && !execute(database, "PRAGMA journal_mode=WAL"))
        return fail(openError(path, database, sqlite3_extended_errcode(database), "switching to the write-ahead log"));
    if (opened->tableCount == 0) {
        // A new store gets a random identifier. Schema and metadata go in one immediate
        // transaction, so a failure leaves no half-built schema behind.
        identifier = UUID::random().string();
        const bool created = execute(database, "BEGIN IMMEDIATE") && execute(database, schemaSQL(*model)) &&
                             writeMetadata(database, *model, identifier) && execute(database, "COMMIT");
        if (!created) {
            // The error is read before ROLLBACK, which would otherwise replace the connection's
            // error message.
            Ref<Error> failure = openError(path, database, sqlite3_extended_errcode(database), "creating the store");
            execute(database, "ROLLBACK");
            return fail(std::move(failure));
        }
    }
    return std::shared_ptr<PersistentStore>(
        new PersistentStore(std::move(path), std::move(model), database, std::move(identifier)));
}

PersistentStore::PersistentStore(std::string path, std::shared_ptr<const ManagedObjectModel> model, sqlite3* database,
                                 std::string identifier)
    : path_(std::move(path)), model_(std::move(model)), identifier_(std::move(identifier)), database_(database) {}

// Cached statements are finalized before the close. sqlite3_close_v2 would otherwise only mark the
// connection and leave it open until every statement was finalized.
PersistentStore::~PersistentStore() {
    statements_.clear();
    sqlite3_close_v2(database_);
}

// The kind of error follows the action text: "saving" gives SaveFailed, any other action
// FetchFailed, and damage codes give Damaged whatever the action.
Ref<Error> PersistentStore::failure(int code, std::string_view action) const {
    const std::string where = path_.empty() ? std::string("The in-memory store") : "The store “" + path_ + "”";
    const std::string reason = sqlite3_errmsg(database_);
    if (isDamage(code))
        return StoreError::make(StoreError::Damaged, where + " is damaged (" + reason + ")", path_, code);
    const StoreError::Code kind = action.starts_with("sav") ? StoreError::SaveFailed : StoreError::FetchFailed;
    return StoreError::make(kind, where + " failed while " + std::string(action) + ": " + reason, path_, code);
}

// Statements are cached by their exact SQL text. A returned pointer stays valid only until a later
// miss at the limit clears the cache, so callers finish with one statement before asking for the
// next. A prepare error is labelled as saving inside a transaction and as fetching otherwise.
SQLiteStatement* PersistentStore::statement(const std::string& sql, Ref<Error>* error) {
    auto found = statements_.find(sql);
    if (found != statements_.end()) return found->second.get();
    if (statements_.size() >= kStatementCacheLimit) statements_.clear();
    auto prepared = std::make_unique<SQLiteStatement>(database_, sql, true);
    if (!prepared->prepared()) {
        StoreError::report(error, failure(prepared->prepareResult(), transactionThread_ == std::thread::id()
                                                                         ? "fetching"
                                                                         : "saving"));
        return nullptr;
    }
    return statements_.emplace(sql, std::move(prepared)).first->second.get();
}

// The SQL and its bindings are built before taking mutex_, so only statement use is serialized.
std::optional<std::vector<PersistentStore::Row>> PersistentStore::fetch(const FetchRequest& request, Ref<Error>* error) {
    const EntityDescription* entity = model_->entity(request.entityName);
    if (!entity) {
        invalid(error, "The model has no entity \"" + request.entityName + "\"");
        return std::nullopt;
    }
    std::string sql = selectColumns(*entity) + " WHERE ";
    std::vector<Binding> bindings;
    if (!appendPredicate(request.predicate, *entity, sql, bindings, error)) return std::nullopt;
    // pk always ends the ordering, so rows with equal sort keys come back in a fixed order. For
    // example, sorting by name ascending gives ORDER BY "a_name" ASC, pk.
    sql += " ORDER BY ";
    for (const SortDescriptor& sort : request.sortDescriptors) {
        const AttributeDescription* attribute = attributeForKey(*entity, sort.key, error);
        if (!attribute) return std::nullopt;
        sql += columnName(*attribute) + (sort.ascending ? " ASC, " : " DESC, ");
    }
    sql += "pk";
    // In SQLite, LIMIT -1 means no limit, so an offset alone still works: fetchLimit 0 with
    // fetchOffset 10 binds LIMIT -1 OFFSET 10.
    if (request.fetchLimit > 0 || request.fetchOffset > 0) sql += " LIMIT ? OFFSET ?";

    std::lock_guard lock(mutex_);
    SQLiteStatement* query = statement(sql, error);
    if (!query) return std::nullopt;
    // Declared right after the lookup, so every return below resets the statement and releases its
    // read lock.
    ResetOnExit resetOnExit(query);
    int index = 1;
    // Bindings are used in the order appendPredicate pushed them, which is the placeholder order.
    for (const Binding& binding : bindings) {
        const int bound = binding.asNumber ? bindNumber(query->handle(), index, *binding.value.number())
                                           : bindValue(query->handle(), index, binding.type, binding.value);
        if (bound != SQLITE_OK) {
            StoreError::report(error, failure(bound, "fetching"));
            return std::nullopt;
        }
        ++index;
    }
    if (request.fetchLimit > 0 || request.fetchOffset > 0) {
        query->bind(index++, request.fetchLimit > 0 ? static_cast<std::int64_t>(request.fetchLimit) : std::int64_t{-1});
        query->bind(index++, static_cast<std::int64_t>(request.fetchOffset));
    }
    std::vector<Row> rows;
    int result;
    while ((result = query->step()) == SQLITE_ROW) rows.push_back(readRow(query->handle(), *entity));
    if (result != SQLITE_DONE) {
        StoreError::report(error, failure(result, "fetching"));
        return std::nullopt;
    }
    return rows;
}

// Returns nullopt both when no row has the key, leaving error untouched, and on a failure, when
// error is set; callers tell the two apart by the error.
std::optional<PersistentStore::Row> PersistentStore::fetchRow(const EntityDescription& entity, std::int64_t primaryKey,
                                                              Ref<Error>* error) {
    std::lock_guard lock(mutex_);
    SQLiteStatement* query = statement(selectColumns(entity) + " WHERE pk = ?1", error);
    if (!query) return std::nullopt;
    ResetOnExit resetOnExit(query);
    query->bind(1, primaryKey);
    const int result = query->step();
    if (result == SQLITE_ROW) return readRow(query->handle(), entity);
    if (result != SQLITE_DONE) StoreError::report(error, failure(result, "fetching"));
    return std::nullopt;
}

// For an exclusive relationship, the destinations are the rows of the destination table whose
// source column holds source; otherwise they are the join table's pairs. Either way the keys come
// back in ascending order. relationship must be a valid index into entity's relationships.
std::optional<std::vector<std::int64_t>> PersistentStore::fetchRelationship(const EntityDescription& entity,
                                                                            std::size_t relationship,
                                                                            std::int64_t source, Ref<Error>* error) {
    const RelationshipDescription& description = entity.relationships()[relationship];
    const std::string sql =
        description.exclusive
            ? "SELECT pk FROM " + tableName(*model_->entity(description.destinationEntity)) + " WHERE " +
                  sourceColumnName(entity, description) + " = ?1 ORDER BY pk"
            : "SELECT destination FROM " + joinTableName(entity, description) +
                  " WHERE source = ?1 ORDER BY destination";
    std::lock_guard lock(mutex_);
    SQLiteStatement* query = statement(sql, error);
    if (!query) return std::nullopt;
    ResetOnExit resetOnExit(query);
    query->bind(1, source);
    std::vector<std::int64_t> destinations;
    int result;
    while ((result = query->step()) == SQLITE_ROW) destinations.push_back(query->integer(0));
    if (result != SQLITE_DONE) {
        StoreError::report(error, failure(result, "fetching"));
        return std::nullopt;
    }
    return destinations;
}

// BEGIN IMMEDIATE takes the write lock at the start, so the body's writes cannot fail later for
// lack of it. mutex_ is held for the whole transaction, and transactionThread_ lets
// assertInTransaction accept only this thread. The handed-out keys are saved before COMMIT, in the
// same transaction.
bool PersistentStore::performTransaction(const std::function<bool(Ref<Error>*)>& body, Ref<Error>* error) {
    std::lock_guard lock(mutex_);
    if (!execute(database_, "BEGIN IMMEDIATE"))
        return StoreError::report(error, failure(sqlite3_extended_errcode(database_), "saving"));
    transactionThread_ = std::this_thread::get_id();
    Ref<Error> bodyError;
    bool committed = body(&bodyError) && saveLastKeys(&bodyError);
    // The key counters are cleared whether or not the transaction commits. The next transaction
    // then reads them afresh, which after a rollback means the values last committed.
    lastKeys_.clear();
    if (committed && !execute(database_, "COMMIT")) {
        bodyError = failure(sqlite3_extended_errcode(database_), "saving");
        committed = false;
    }
    if (!committed) execute(database_, "ROLLBACK");
    transactionThread_ = std::thread::id();
    if (!committed) {
        // A body that fails without setting an error still reports a SaveFailed.
        if (!bodyError) bodyError = StoreError::make(StoreError::SaveFailed, "The save was abandoned", path_);
        return StoreError::report(error, std::move(bodyError));
    }
    return true;
}

void PersistentStore::assertInTransaction() const {
    if (transactionThread_ != std::this_thread::get_id())
        PF_FATAL("Store rows may only be written inside performTransaction");
}

// The column order is pk, then attributes, then source columns in the order of
// exclusiveRelationshipsTo; insertRow binds its values in that same order.
std::string PersistentStore::insertStatementText(const EntityDescription& entity) const {
    std::string columns = "pk", placeholders = "?";
    for (const AttributeDescription& attribute : entity.attributes()) {
        columns += ", " + columnName(attribute);
        placeholders += ", ?";
    }
    for (const ManagedObjectModel::RelationshipRef& holder : model_->exclusiveRelationshipsTo(entity)) {
        columns += ", " + sourceColumnName(*holder.source, holder.source->relationships()[holder.index]);
        placeholders += ", ?";
    }
    return "INSERT INTO " + tableName(entity) + "(" + columns + ") VALUES(" + placeholders + ")";
}

// The first request for an entity in a transaction reads the last key; later requests increment
// the value kept in lastKeys_. For example, metadata holding 7 and max(pk) 5 gives 8, then 9.
std::optional<std::int64_t> PersistentStore::nextPrimaryKey(const EntityDescription& entity, Ref<Error>* error) {
    assertInTransaction();
    auto found = lastKeys_.find(&entity);
    if (found == lastKeys_.end()) {
        // The larger of what was handed out and what the table holds: rows deleted since keep
        // their keys spent, and a row written into the table by other means keeps its own.
        std::int64_t last = 0;
        const std::string key = lastKeyMetadataKey(entity);
        const std::string handedOut = "SELECT value FROM qx_store_metadata WHERE key = ?1";
        for (const std::string& sql : {handedOut, "SELECT max(pk) FROM " + tableName(entity)}) {
            SQLiteStatement* query = statement(sql, error);
            if (!query) return std::nullopt;
            ResetOnExit resetOnExit(query);
            // Only the metadata query has a parameter; the max(pk) query has none and is run
            // unbound.
            if (sqlite3_bind_parameter_count(query->handle()) == 1) query->bind(1, key);
            const int result = query->step();
            if (result == SQLITE_ROW) last = std::max(last, query->integer(0));
            else if (result != SQLITE_DONE) {
                StoreError::report(error, failure(result, "saving"));
                return std::nullopt;
            }
        }
        found = lastKeys_.emplace(&entity, last).first;
    }
    // Checked before the increment, so the key never overflows.
    if (found->second == INT64_MAX) {
        const std::string reason = "The store ran out of keys for " + entity.name();
        StoreError::report(error, StoreError::make(StoreError::SaveFailed, reason, path_));
        return std::nullopt;
    }
    return ++found->second;
}

// Releases every destination that source holds through this relationship by setting its source
// column to NULL; the destination rows remain.
std::string PersistentStore::releaseStatementText(const EntityDescription& source,
                                                  const RelationshipDescription& relationship) const {
    return "UPDATE " + tableName(*model_->entity(relationship.destinationEntity)) + " SET " +
           sourceColumnName(source, relationship) + " = NULL WHERE " + sourceColumnName(source, relationship) + " = ?1";
}

// The key column is the primary key, so INSERT OR REPLACE adds a new entry the first time and
// overwrites it afterwards.
bool PersistentStore::saveLastKeys(Ref<Error>* error) {
    for (const auto& [entity, last] : lastKeys_) {
        SQLiteStatement* write =
            statement("INSERT OR REPLACE INTO qx_store_metadata(key, value) VALUES(?1, ?2)", error);
        if (!write) return false;
        ResetOnExit resetOnExit(write);
        write->bind(1, lastKeyMetadataKey(*entity));
        write->bind(2, last);
        const int result = write->step();
        if (result != SQLITE_DONE) return StoreError::report(error, failure(result, "saving"));
    }
    return true;
}

// Binds first to ?1 and, when given, second to ?2, then expects the statement to finish without
// returning rows.
bool PersistentStore::run(const std::string& sql, std::int64_t first, std::optional<std::int64_t> second,
                          Ref<Error>* error) {
    SQLiteStatement* step = statement(sql, error);
    if (!step) return false;
    ResetOnExit resetOnExit(step);
    step->bind(1, first);
    if (second) step->bind(2, *second);
    const int result = step->step();
    if (result != SQLITE_DONE) return StoreError::report(error, failure(result, "saving"));
    return true;
}

// values holds one value per attribute, in attribute order. sources holds one key per entry of
// exclusiveRelationshipsTo(entity), in that order, and 0 there is not bound. The SQL text is built
// once per entity and kept in insertStatements_ by the entity's address.
bool PersistentStore::insertRow(const EntityDescription& entity, std::int64_t primaryKey,
                                const std::vector<Value>& values, std::span<const std::int64_t> sources,
                                Ref<Error>* error) {
    assertInTransaction();
    PF_ASSERT(sources.size() == model_->exclusiveRelationshipsTo(entity).size());
    std::string& sql = insertStatements_[&entity];
    if (sql.empty()) sql = insertStatementText(entity);
    SQLiteStatement* insert = statement(sql, error);
    if (!insert) return false;
    ResetOnExit resetOnExit(insert);
    int index = 1;
    insert->bind(index++, primaryKey);
    for (std::size_t i = 0; i < entity.attributes().size(); ++i) {
        const int bound = bindValue(insert->handle(), index++, entity.attributes()[i].type, values[i], true);
        if (bound != SQLITE_OK) return StoreError::report(error, failure(bound, "saving"));
    }
    for (const std::int64_t source : sources) {
        if (source != 0) insert->bind(index, source);
        ++index;
    }
    const int result = insert->step();
    if (result != SQLITE_DONE) return StoreError::report(error, failure(result, "saving"));
    return true;
}

// Writes every attribute, not only changed ones. The key's placeholder is numbered explicitly
// after the unnumbered ones: with three attributes the SQL ends "WHERE pk = ?4".
bool PersistentStore::updateRow(const EntityDescription& entity, std::int64_t primaryKey,
                                const std::vector<Value>& values, Ref<Error>* error) {
    assertInTransaction();
    // With no attributes there is nothing to set, and "UPDATE ... SET WHERE" would not be valid
    // SQL.
    if (entity.attributes().empty()) return true;
    std::string assignments;
    for (const AttributeDescription& attribute : entity.attributes())
        assignments += (assignments.empty() ? "" : ", ") + columnName(attribute) + " = ?";
    const int keyIndex = static_cast<int>(entity.attributes().size() + 1);
    SQLiteStatement* update =
        statement("UPDATE " + tableName(entity) + " SET " + assignments + " WHERE pk = ?" + std::to_string(keyIndex),
                  error);
    if (!update) return false;
    ResetOnExit resetOnExit(update);
    for (std::size_t i = 0; i < entity.attributes().size(); ++i) {
        const int bound =
            bindValue(update->handle(), static_cast<int>(i + 1), entity.attributes()[i].type, values[i], true);
        if (bound != SQLITE_OK) return StoreError::report(error, failure(bound, "saving"));
    }
    update->bind(keyIndex, primaryKey);
    const int result = update->step();
    if (result != SQLITE_DONE) return StoreError::report(error, failure(result, "saving"));
    return true;
}

bool PersistentStore::deleteRow(const EntityDescription& entity, std::int64_t primaryKey, Ref<Error>* error) {
    assertInTransaction();
    // The row goes, and with it what it holds and where it is held (an exclusive holding of
    // it goes with the row itself).
    std::vector<std::string> deletions{"DELETE FROM " + tableName(entity) + " WHERE pk = ?1"};
    for (const RelationshipDescription& relationship : entity.relationships()) {
        deletions.push_back(relationship.exclusive
                                ? releaseStatementText(entity, relationship)
                                : "DELETE FROM " + joinTableName(entity, relationship) + " WHERE source = ?1");
    }
    // Pairs in other entities' join tables that point at this row are removed too. Destination
    // rows themselves are never deleted here.
    for (const EntityDescription& other : model_->entities()) {
        for (const RelationshipDescription& relationship : other.relationships()) {
            if (relationship.destinationEntity == entity.name() && !relationship.exclusive)
                deletions.push_back("DELETE FROM " + joinTableName(other, relationship) + " WHERE destination = ?1");
        }
    }
    for (const std::string& sql : deletions) {
        SQLiteStatement* deletion = statement(sql, error);
        if (!deletion) return false;
        ResetOnExit resetOnExit(deletion);
        deletion->bind(1, primaryKey);
        const int result = deletion->step();
        if (result != SQLITE_DONE) return StoreError::report(error, failure(result, "saving"));
    }
    return true;
}

// Clears the source's current destinations, then adds the new ones. For an exclusive relationship,
// clearing sets the destinations' source column to NULL, and adding sets it again for each new
// destination.
bool PersistentStore::replaceRelationship(const EntityDescription& entity, std::size_t relationship,
                                          std::int64_t source, const std::vector<std::int64_t>& destinations,
                                          Ref<Error>* error) {
    assertInTransaction();
    const RelationshipDescription& description = entity.relationships()[relationship];
    const std::string clear = description.exclusive
                                  ? releaseStatementText(entity, description)
                                  : "DELETE FROM " + joinTableName(entity, description) + " WHERE source = ?1";
    return run(clear, source, std::nullopt, error) &&
           insertRelationship(entity, relationship, source, destinations, error);
}

// For an exclusive relationship, each destination row's source column is set to source, which
// replaces whatever key that column held before. For a non-exclusive one, a pair already in the
// join table is ignored. The SQL text is cached per relationship description by its address.
bool PersistentStore::insertRelationship(const EntityDescription& entity, std::size_t relationship,
                                         std::int64_t source, const std::vector<std::int64_t>& destinations,
                                         Ref<Error>* error) {
    assertInTransaction();
    if (destinations.empty()) return true;
    const RelationshipDescription& description = entity.relationships()[relationship];
    std::string& sql = relationshipInsertStatements_[&description];
    if (sql.empty()) {
        sql = description.exclusive ? "UPDATE " + tableName(*model_->entity(description.destinationEntity)) + " SET " +
                                          sourceColumnName(entity, description) + " = ?1 WHERE pk = ?2"
                                    : "INSERT OR IGNORE INTO " + joinTableName(entity, description) +
                                          "(source, destination) VALUES(?1, ?2)";
    }
    for (std::int64_t destination : destinations) {
        if (!run(sql, source, destination, error)) return false;
    }
    return true;
}

}  // namespace pf
