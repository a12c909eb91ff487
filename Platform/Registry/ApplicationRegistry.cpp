/*
 * Keeps an SQLite index of registered application bundles and the URL schemes they claim, and
 * mirrors each registration into a desktop entry. openAtPath creates the folder and opens the
 * database through openDatabase; when the file is damaged it deletes the file with its WAL and
 * shared-memory companions and starts over empty. Registration and unregistration each run in a
 * Transaction under mutex_. They write applications rows keyed by path with an AUTOINCREMENT
 * sequence, and url_schemes rows that point at that sequence by position. select reads the rows
 * back and then fetches each record's schemes in order. Lookups by identifier also scan the
 * Applications folders, and lookups keep only copies whose folder still exists.
 */
#include "Platform/Registry/ApplicationRegistry.h"

#include <dirent.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <set>

#include "Platform/Foundation/Dictionary.h"
#include "Platform/Foundation/Log.h"
#include "Platform/IPC/DistributedNotificationCenter.h"
#include "Platform/Registry/DesktopEntry.h"
#include "Platform/SQLite/SQLiteStatement.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/SystemError.h"
#include "Platform/System/SearchPaths.h"

namespace pf {
namespace {

constexpr int kSchemaVersion = 1;
// Another process may hold the database lock; SQLite waits up to ten seconds before reporting
// busy.
constexpr int kBusyTimeoutMilliseconds = 10000;

// AUTOINCREMENT keeps sequences from being reused after deletions, so ORDER BY sequence follows
// first registration. url_schemes has no foreign key: its rows are deleted by hand along with
// their application. position keeps the Info.plist order.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS applications(
    sequence INTEGER PRIMARY KEY AUTOINCREMENT,
    path TEXT NOT NULL UNIQUE,
    identifier TEXT NOT NULL,
    name TEXT NOT NULL,
    version TEXT NOT NULL,
    executable TEXT NOT NULL,
    icon TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS applications_by_identifier ON applications(identifier);
CREATE TABLE IF NOT EXISTS url_schemes(
    application INTEGER NOT NULL,
    position INTEGER NOT NULL,
    scheme TEXT NOT NULL,
    PRIMARY KEY(application, position));
CREATE INDEX IF NOT EXISTS url_schemes_by_scheme ON url_schemes(scheme);
)sql";

// The trailing space lets callers append WHERE or ORDER BY. The column order fixes the indexes 0
// to 6 that select reads.
constexpr const char* kSelectColumns = "SELECT sequence, path, identifier, name, version, executable, icon FROM applications ";

bool execute(sqlite3* database, const char* sql) {
    return sqlite3_exec(database, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool isDamage(int code) {
    // Extended result codes are switched on, so the low byte gives the primary code. Any extended
    // form of CORRUPT or NOTADB therefore counts as damage.
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Every index failure shares the IndexFailed code; the SQLite code travels in userInfo.
Ref<Error> indexError(std::string_view indexPath, std::string_view action, std::string_view reason, int code) {
    Dictionary userInfo;
    userInfo.set(std::string(ErrorKey::LocalizedDescription),
                 "The application index “" + std::string(indexPath) + "” failed while " + std::string(action) + ": " +
                     std::string(reason));
    userInfo.set(std::string(ErrorKey::FilePath), std::string(indexPath));
    userInfo.set("SQLiteResultCode", code);
    return Error::make(std::string(ApplicationRegistry::kErrorDomain), ApplicationRegistry::IndexFailed,
                       std::move(userInfo));
}

// Opens the database and brings its schema up. The result code tells damage apart from
// other failures; on failure the connection is closed.
int openDatabase(const std::string& path, sqlite3** database, std::string* reason) {
    *database = nullptr;
    // NOMUTEX leaves SQLite's own locking off; the registry's mutex_ serializes use of the
    // connection instead.
    int result = sqlite3_open_v2(path.c_str(), database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
    // The message is read before closing because sqlite3_errmsg needs the connection. SQLITE_OK is
    // mapped to SQLITE_ERROR: quick_check can finish with no row while errcode still says OK, and
    // the caller must never see success from a failure.
    auto failed = [&](int code) {
        *reason = *database ? sqlite3_errmsg(*database) : sqlite3_errstr(code);
        sqlite3_close_v2(*database);
        *database = nullptr;
        return code == SQLITE_OK ? SQLITE_ERROR : code;
    };
    if (result != SQLITE_OK) return failed(result);
    sqlite3_extended_result_codes(*database, 1);
    sqlite3_busy_timeout(*database, kBusyTimeoutMilliseconds);
    // WAL mode is why removeDatabaseFiles also deletes the -wal and -shm files.
    if (!execute(*database, "PRAGMA journal_mode=WAL")) return failed(sqlite3_errcode(*database));

    {
        SQLiteStatement check(*database, "PRAGMA quick_check");
        if (!check.prepared()) return failed(sqlite3_errcode(*database));
        const int step = check.step();
        if (step != SQLITE_ROW) return failed(sqlite3_errcode(*database));
        // Only the first row is read; anything but "ok" is reported as SQLITE_CORRUPT, so
        // openAtPath rebuilds the file as it does for a corrupt one.
        if (check.text(0) != "ok") {
            *reason = "the integrity check reports: " + check.text(0);
            sqlite3_close_v2(*database);
            *database = nullptr;
            return SQLITE_CORRUPT;
        }
    }
    int version = 0;
    {
        SQLiteStatement read(*database, "PRAGMA user_version");
        if (!read.prepared() || read.step() != SQLITE_ROW) return failed(sqlite3_errcode(*database));
        version = static_cast<int>(read.integer(0));
    }
    // This returns SQLITE_ERROR rather than a damage code, so a file from a newer schema is
    // reported and never deleted.
    if (version > kSchemaVersion) {
        *reason = "it was written by a newer version (schema " + std::to_string(version) + ")";
        sqlite3_close_v2(*database);
        *database = nullptr;
        return SQLITE_ERROR;
    }
    // CREATE ... IF NOT EXISTS makes running the schema on every open harmless. The literal 1 has
    // to follow kSchemaVersion.
    if (!execute(*database, kSchema) || !execute(*database, "PRAGMA user_version = 1"))
        return failed(sqlite3_errcode(*database));
    return SQLITE_OK;
}

void removeDatabaseFiles(const std::string& path) {
    // unlink failures are ignored, since a missing -wal or -shm file is normal.
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
}

// An absolute path without "." and ".." components or a trailing slash, for a copy that is
// gone (so that realpath() cannot name it).
std::string normalizedPath(std::string_view path) {
    // absolute() prefixes the current directory, and its error is ignored. With cwd "/home/u",
    // "apps/../Old.app/" becomes "/home/u/Old.app/" and then loses the slash; the size check keeps
    // "/" itself.
    std::error_code ignored;
    std::filesystem::path normal = std::filesystem::absolute(std::filesystem::path(path), ignored).lexically_normal();
    std::string text = normal.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

bool isPresent(const ApplicationRecord& record) {
    // A row can outlive its folder; only an existing directory counts as present.
    bool isDirectory = false;
    return FileManager::fileExists(record.path, &isDirectory) && isDirectory;
}

// Leading-dot names, including "." and "..", are skipped. Sorting gives a stable scan order
// because readdir's order is unspecified. A folder that cannot be opened gives no names.
std::vector<std::string> sortedEntries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* directory = ::opendir(folder.c_str());
    if (!directory) return names;
    while (const dirent* entry = ::readdir(directory)) {
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    ::closedir(directory);
    std::sort(names.begin(), names.end());
    return names;
}

// Rolls back unless committed.
class Transaction {
public:
    // BEGIN IMMEDIATE takes the write lock at once, so a read followed by a write inside the
    // transaction sees no other writer in between, and any busy wait happens here. A failed COMMIT
    // leaves committed_ false, so the destructor rolls back.
    explicit Transaction(sqlite3* database) : database_(database) {
        began_ = execute(database_, "BEGIN IMMEDIATE");
    }
    ~Transaction() {
        if (began_ && !committed_) execute(database_, "ROLLBACK");
    }
    bool began() const { return began_; }
    bool commit() { return committed_ = execute(database_, "COMMIT"); }

private:
    sqlite3* database_;
    bool began_ = false;
    bool committed_ = false;
};

void announceRegistration(const ApplicationRecord& record) {
    Dictionary userInfo;
    userInfo.set("bundleIdentifier", record.bundleIdentifier);
    userInfo.set("path", record.path);
    Ref<Error> error;
    // Failure is only logged, because the registration has already committed.
    if (!DistributedNotificationCenter::defaultCenter().post(ApplicationRegistry::kApplicationRegisteredNotification,
                                                             record.bundleIdentifier, userInfo, false, &error)) {
        PF_LOG_WARN("Could not announce the registration of %s: %@", record.path.c_str(), error);
    }
}

}  // namespace

std::string ApplicationRegistry::defaultIndexPath() {
    return searchPath(SearchPathDirectory::ApplicationSupport, UserDomainMask) + "/quorix/ApplicationRegistry.sqlite";
}

std::unique_ptr<ApplicationRegistry> ApplicationRegistry::open(Ref<Error>* error) {
    return openAtPath(defaultIndexPath(), error);
}

std::unique_ptr<ApplicationRegistry> ApplicationRegistry::openAtPath(std::string_view indexPath, Ref<Error>* error) {
    const std::string path(indexPath);
    const std::string folder = path.substr(0, path.rfind('/'));
    // The folder is made with mode 0700, so the index stays private to the user. A file directly
    // under "/" gives an empty folder and nothing is created.
    if (!folder.empty() && !FileManager::createDirectory(folder, true, error, 0700)) return nullptr;

    sqlite3* database = nullptr;
    std::string reason;
    int result = openDatabase(path, &database, &reason);
    // Damage gets one rebuild: the files are removed and opened again, and a second failure is
    // reported like any other.
    if (isDamage(result)) {
        PF_LOG_WARN("The application index %s is damaged (%s); it starts again empty", path.c_str(), reason.c_str());
        removeDatabaseFiles(path);
        result = openDatabase(path, &database, &reason);
    }
    if (result != SQLITE_OK) {
        reportError(error, indexError(path, "opening", reason, result));
        return nullptr;
    }
    // The registry owns the connection from here; the destructor closes it.
    return std::unique_ptr<ApplicationRegistry>(new ApplicationRegistry(path, database));
}

ApplicationRegistry::ApplicationRegistry(std::string indexPath, sqlite3* database)
    : indexPath_(std::move(indexPath)), database_(database) {}

ApplicationRegistry::~ApplicationRegistry() { sqlite3_close_v2(database_); }

bool ApplicationRegistry::fail(Ref<Error>* error, std::string_view action) {
    // This must run right after the failing call, while the connection's last error still
    // describes it. Returning false lets callers write `return fail(...), std::nullopt`.
    reportError(error, indexError(indexPath_, action, sqlite3_errmsg(database_), sqlite3_extended_errcode(database_)));
    return false;
}

std::optional<ApplicationRecord> ApplicationRegistry::registerApplication(std::string_view bundlePath,
                                                                          Ref<Error>* error) {
    // The bundle is read before taking the lock; record->path is already resolved.
    auto record = ApplicationRecord::fromBundleAtPath(bundlePath, error);
    if (!record) return std::nullopt;

    std::optional<std::string> previousIdentifier;
    {
        std::lock_guard lock(mutex_);
        Transaction transaction(database_);
        if (!transaction.began()) return fail(error, "registering"), std::nullopt;

        // The old identifier is read before the upsert overwrites it. If registration changes it,
        // the old desktop entry is removed after commit.
        SQLiteStatement previous(database_, "SELECT identifier FROM applications WHERE path = ?1");
        if (!previous.prepared() || !previous.bind(1, record->path)) return fail(error, "registering"), std::nullopt;
        int step = previous.step();
        if (step == SQLITE_ROW) previousIdentifier = previous.text(0);
        else if (step != SQLITE_DONE) return fail(error, "registering"), std::nullopt;

        // On conflict the row keeps its sequence, so re-registering keeps both its place in the
        // order and its scheme rows' key. RETURNING gives the sequence for both insert and update.
        // The second step must give SQLITE_DONE to finish the statement.
        SQLiteStatement upsert(database_,
                         "INSERT INTO applications(path, identifier, name, version, executable, icon) "
                         "VALUES(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(path) DO UPDATE SET "
                         "identifier = excluded.identifier, name = excluded.name, version = excluded.version, "
                         "executable = excluded.executable, icon = excluded.icon RETURNING sequence");
        if (!upsert.prepared() || !upsert.bind(1, record->path) || !upsert.bind(2, record->bundleIdentifier) ||
            !upsert.bind(3, record->name) || !upsert.bind(4, record->version) ||
            !upsert.bind(5, record->executablePath) || !upsert.bind(6, record->iconPath) ||
            upsert.step() != SQLITE_ROW)
            return fail(error, "registering"), std::nullopt;
        const std::int64_t sequence = upsert.integer(0);
        if (upsert.step() != SQLITE_DONE) return fail(error, "registering"), std::nullopt;

        // The scheme set is replaced wholesale: old rows go, and the current list is written at
        // positions 0 to n-1.
        SQLiteStatement clear(database_, "DELETE FROM url_schemes WHERE application = ?1");
        if (!clear.prepared() || !clear.bind(1, sequence) || clear.step() != SQLITE_DONE)
            return fail(error, "registering"), std::nullopt;
        for (std::size_t position = 0; position < record->urlSchemes.size(); ++position) {
            SQLiteStatement insert(database_, "INSERT INTO url_schemes(application, position, scheme) VALUES(?1, ?2, ?3)");
            if (!insert.prepared() || !insert.bind(1, sequence) ||
                !insert.bind(2, static_cast<std::int64_t>(position)) || !insert.bind(3, record->urlSchemes[position]) ||
                insert.step() != SQLITE_DONE)
                return fail(error, "registering"), std::nullopt;
        }
        // The entry is written inside the transaction: a copy is never indexed without it.
        if (!DesktopEntry::write(*record, error)) return std::nullopt;
        // When DesktopEntry::write fails, the early return lets the Transaction destructor roll
        // back. Here, a failed commit also takes back the entry just written.
        if (!transaction.commit()) {
            DesktopEntry::remove(record->bundleIdentifier, record->path);
            return fail(error, "registering"), std::nullopt;
        }
    }
    // This runs after commit and after the lock is released; a failed removal does not fail the
    // registration.
    if (previousIdentifier && *previousIdentifier != record->bundleIdentifier)
        DesktopEntry::remove(*previousIdentifier, record->path);
    announceRegistration(*record);
    return record;
}

bool ApplicationRegistry::unregisterApplication(std::string_view bundlePath, Ref<Error>* error) {
    // A copy that still exists is known by its resolved path; one that is gone, as given.
    const auto present = ApplicationRecord::fromBundleAtPath(bundlePath);
    const std::string path = present ? present->path : normalizedPath(bundlePath);

    std::lock_guard lock(mutex_);
    Transaction transaction(database_);
    if (!transaction.began()) return fail(error, "unregistering");
    SQLiteStatement find(database_, "SELECT sequence, identifier FROM applications WHERE path = ?1");
    if (!find.prepared() || !find.bind(1, path)) return fail(error, "unregistering");
    const int step = find.step();
    if (step == SQLITE_DONE) {
        // A path with no row is reported as NotRegistered, not as an index failure.
        return reportError(error, Error::make(std::string(kErrorDomain), NotRegistered,
                                              "No application is registered at “" + path + "”."));
    }
    if (step != SQLITE_ROW) return fail(error, "unregistering");
    const std::int64_t sequence = find.integer(0);
    const std::string identifier = find.text(1);

    // With no foreign key, both deletions are explicit and share one transaction, so schemes are
    // never left without their application.
    SQLiteStatement schemes(database_, "DELETE FROM url_schemes WHERE application = ?1");
    SQLiteStatement application(database_, "DELETE FROM applications WHERE sequence = ?1");
    if (!schemes.prepared() || !schemes.bind(1, sequence) || schemes.step() != SQLITE_DONE ||
        !application.prepared() || !application.bind(1, sequence) || application.step() != SQLITE_DONE ||
        !transaction.commit())
        return fail(error, "unregistering");
    // The index has already committed, so a failed entry removal is reported while the row stays
    // deleted.
    return DesktopEntry::remove(identifier, path, error);
}

std::optional<std::vector<ApplicationRecord>> ApplicationRegistry::select(std::string_view sql,
                                                                          std::string_view parameter,
                                                                          Ref<Error>* error) {
    std::lock_guard lock(mutex_);
    std::vector<ApplicationRecord> records;
    std::vector<std::int64_t> sequences;
    {
        // The SQL must select the kSelectColumns columns in order. An empty parameter means
        // nothing is bound. The statement lives in its own scope so it is finished before the
        // scheme query runs.
        SQLiteStatement query(database_, sql);
        if (!query.prepared() || (!parameter.empty() && !query.bind(1, parameter)))
            return fail(error, "reading"), std::nullopt;
        int step;
        while ((step = query.step()) == SQLITE_ROW) {
            // sequences[i] belongs to records[i]; the second pass uses it to fetch that record's
            // schemes.
            sequences.push_back(query.integer(0));
            ApplicationRecord record;
            record.path = query.text(1);
            record.bundleIdentifier = query.text(2);
            record.name = query.text(3);
            record.version = query.text(4);
            record.executablePath = query.text(5);
            record.iconPath = query.text(6);
            records.push_back(std::move(record));
        }
        if (step != SQLITE_DONE) return fail(error, "reading"), std::nullopt;
    }
    SQLiteStatement schemes(database_, "SELECT scheme FROM url_schemes WHERE application = ?1 ORDER BY position");
    if (!schemes.prepared()) return fail(error, "reading"), std::nullopt;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // One prepared statement serves every record; reset must come before rebinding, and it is
        // harmless on the first pass.
        schemes.reset();
        if (!schemes.bind(1, sequences[i])) return fail(error, "reading"), std::nullopt;
        int step;
        while ((step = schemes.step()) == SQLITE_ROW) records[i].urlSchemes.push_back(schemes.text(0));
        if (step != SQLITE_DONE) return fail(error, "reading"), std::nullopt;
    }
    return records;
}

std::optional<std::vector<ApplicationRecord>> ApplicationRegistry::registeredApplications(Ref<Error>* error) {
    // Ordering by sequence gives first-registration order.
    return select(std::string(kSelectColumns) + "ORDER BY sequence", {}, error);
}

std::vector<ApplicationRecord> ApplicationRegistry::applicationsWithBundleIdentifier(std::string_view bundleIdentifier,
                                                                                     Ref<Error>* error) {
    std::vector<ApplicationRecord> copies;
    std::set<std::string> seen;
    // Registered copies whose folders exist come first, then scanned ones, with duplicates dropped
    // by resolved path. A read failure is still reported through error, but the scan runs anyway.
    if (!bundleIdentifier.empty()) {
        const auto registered =
            select(std::string(kSelectColumns) + "WHERE identifier = ?1 ORDER BY sequence", bundleIdentifier, error);
        for (const ApplicationRecord& record : registered.value_or(std::vector<ApplicationRecord>{})) {
            if (isPresent(record) && seen.insert(record.path).second) copies.push_back(record);
        }
    }
    // An empty identifier never matches here, because fromBundleAtPath rejects bundles without
    // one; an empty identifier therefore gives an empty result.
    for (ApplicationRecord& record : applicationsInApplicationsFolders()) {
        if (record.bundleIdentifier == bundleIdentifier && seen.insert(record.path).second)
            copies.push_back(std::move(record));
    }
    return copies;
}

std::optional<ApplicationRecord> ApplicationRegistry::applicationForURLScheme(std::string_view scheme,
                                                                               Ref<Error>* error) {
    if (!ApplicationRecord::isValidURLScheme(scheme)) return std::nullopt;
    // The scheme is already valid, so appending ":" makes schemeOfURL succeed and simply
    // lower-case it: "MyApp" becomes "myapp".
    const auto lower = ApplicationRecord::schemeOfURL(std::string(scheme) + ":");
    const auto handlers = select(
        std::string(kSelectColumns) +
            "WHERE sequence IN (SELECT application FROM url_schemes WHERE scheme = ?1) ORDER BY sequence",
        *lower, error);
    if (!handlers) return std::nullopt;
    // The earliest-registered handler whose folder still exists wins. Stale rows are skipped, not
    // deleted.
    for (const ApplicationRecord& record : *handlers) {
        if (isPresent(record)) return record;
    }
    return std::nullopt;
}

// Every Applications folder from searchPaths is scanned in sorted order, taking ".app" entries and
// the ".app" entries one subfolder down. Anything that is not a valid bundle is dropped without an
// error. Resolved paths remove duplicates, so a linked copy counts once.
std::vector<ApplicationRecord> ApplicationRegistry::applicationsInApplicationsFolders() {
    std::vector<ApplicationRecord> found;
    std::set<std::string> seen;
    auto consider = [&](const std::string& path) {
        if (auto record = ApplicationRecord::fromBundleAtPath(path); record && seen.insert(record->path).second)
            found.push_back(std::move(*record));
    };
    for (const std::string& folder : searchPaths(SearchPathDirectory::Applications, AllDomainsMask)) {
        for (const std::string& name : sortedEntries(folder)) {
            const std::string path = folder + "/" + name;
            if (name.ends_with(".app")) {
                consider(path);
                continue;
            }
            bool isDirectory = false;
            if (!FileManager::fileExists(path, &isDirectory) || !isDirectory) continue;
            for (const std::string& inner : sortedEntries(path)) {
                if (inner.ends_with(".app")) consider(path + "/" + inner);
            }
        }
    }
    return found;
}

}  // namespace pf
