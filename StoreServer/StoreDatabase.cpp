/*
 * Keeps customers, tokens, analytics events and catalogue documents in one SQLite file, behind a
 * single connection that every public method uses only while holding Impl's mutex. open() creates
 * any missing tables, sets a busy timeout and hashes any plain-text passwords before handing the
 * object out, so later sign-ins can assume hashed passwords. Passwords are stored as
 * self-describing PBKDF2 strings, built by hashPassword and parsed back by verifyPassword, while
 * tokens are random bytes written as lowercase hex. The seed methods load JSON fixtures inside a
 * transaction, and the query methods read single rows or whole tables ordered by id.
 */
#include "StoreServer/StoreDatabase.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>

#include "Platform/SQLite/SQLiteStatement.h"
#include "StoreServer/StoreError.h"

namespace store {

namespace {

// This runs on every open. IF NOT EXISTS makes it harmless on an existing file and leaves the
// columns of older tables as they are. AUTOINCREMENT on events means numbers are never reused,
// even after every event is deleted.
constexpr std::string_view kSchema = R"(
PRAGMA journal_mode=WAL;
CREATE TABLE IF NOT EXISTS customers (
  email TEXT PRIMARY KEY, password TEXT NOT NULL, backend_id TEXT NOT NULL, name TEXT NOT NULL,
  subscription_state TEXT NOT NULL, subscription_expiration INTEGER NOT NULL, blocked INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS access_tokens (token TEXT PRIMARY KEY, email TEXT NOT NULL REFERENCES customers(email));
CREATE TABLE IF NOT EXISTS auth_tokens (token TEXT PRIMARY KEY, email TEXT NOT NULL REFERENCES customers(email));
CREATE TABLE IF NOT EXISTS events (id INTEGER PRIMARY KEY AUTOINCREMENT, json TEXT NOT NULL, user_agent TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS catalogue_apps (id INTEGER PRIMARY KEY, document TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS catalogue_collections (id INTEGER PRIMARY KEY, document TEXT NOT NULL);
)";

// Catalogue entries must be objects whose "id" is a JSON integer above zero: {"id": 3} passes,
// while {"id": 0}, {"id": "3"} and {"id": 3.0} do not.
bool hasPositiveID(const nlohmann::json& entry) {
    return entry.is_object() && entry.contains("id") && entry["id"].is_number_integer() && entry["id"].get<std::int64_t>() > 0;
}

// The email column is qualified because the token queries join customers with tables that also
// have an email column. customerFromRow reads these six columns by position, so their order must
// match it.
constexpr std::string_view kCustomerColumns =
    "customers.email, backend_id, name, subscription_state, subscription_expiration, blocked";

StoreCustomer customerFromRow(const pf::SQLiteStatement& row) {
    return StoreCustomer{row.text(0), row.text(1), row.text(2), row.text(3), row.integer(4), row.integer(5) != 0};
}

// Writes two lowercase digits per byte, high nibble first: the byte 0xA7 becomes "a7", so n bytes
// give 2n characters.
std::string hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

// The inverse of hex, accepting only what hex writes: "a7" gives {0xA7}, while "A7", "a" (odd
// length) or "zz" give nullopt. An empty text gives an empty vector.
std::optional<std::vector<unsigned char>> unhex(std::string_view text) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return bytes;
}

// 24 random bytes give a 48-character token. An empty string means the random generator failed.
std::string newToken() {
    unsigned char bytes[24];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
    return hex(bytes, sizeof bytes);
}

// Stored passwords: "pbkdf2-sha256$<iterations>$<salt, hex>$<key, hex>", a random salt per
// customer. The iteration count travels with the hash, so a later count leaves earlier
// hashes valid.
constexpr std::string_view kPasswordScheme = "pbkdf2-sha256$";
constexpr unsigned kPasswordIterations = 210000;
// A 16-byte salt (32 hex digits) and a 32-byte derived key (64 hex digits), the SHA-256 output
// size.
constexpr std::size_t kSaltSize = 16, kKeySize = 32;

// Returns nullopt when OpenSSL reports failure. The sizes and the iteration count are cast to int
// for the OpenSSL call; verifyPassword limits the count to nine digits so it fits.
std::optional<std::vector<unsigned char>> derive(std::string_view password,
                                                 const std::vector<unsigned char>& salt,
                                                 unsigned iterations) {
    std::vector<unsigned char> key(kKeySize);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                          static_cast<int>(key.size()), key.data()) != 1)
        return std::nullopt;
    return key;
}

// The result is the scheme prefix, then "210000$", then 32 hex digits of salt, "$", and 64 hex
// digits of key. An empty string means the salt or key could not be made, and callers treat it as
// failure.
std::string hashPassword(std::string_view password) {
    std::vector<unsigned char> salt(kSaltSize);
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        return {};
    const auto key = derive(password, salt, kPasswordIterations);
    if (!key)
        return {};
    return std::string(kPasswordScheme) + std::to_string(kPasswordIterations) + "$" +
           hex(salt.data(), salt.size()) + "$" + hex(key->data(), key->size());
}

bool isPasswordHash(std::string_view stored) {
    return stored.starts_with(kPasswordScheme);
}

// Whether `password` matches a stored hash; the keys are compared in constant time. A
// malformed hash matches nothing.
bool verifyPassword(std::string_view password, std::string_view stored) {
    if (!isPasswordHash(stored))
        return false;
    stored.remove_prefix(kPasswordScheme.size());
    // For "210000$ab..$cd..", first is 6 and second is the next '$'. Searching from first + 1
    // keeps the second search past the first separator. When there is no first '$', the search
    // starts from 0 and the npos check below rejects the hash.
    const std::size_t first = stored.find('$'),
                      second = stored.find('$', first == std::string_view::npos ? 0 : first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos)
        return false;
    const std::string iterationsText(stored.substr(0, first));
    // At most nine decimal digits keeps std::stoul from throwing and keeps the value below
    // 1,000,000,000, inside both unsigned and the int that derive passes to OpenSSL.
    if (iterationsText.empty() || iterationsText.size() > 9 ||
        iterationsText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned iterations = static_cast<unsigned>(std::stoul(iterationsText));
    const auto salt = unhex(stored.substr(first + 1, second - first - 1));
    const auto expected = unhex(stored.substr(second + 1));
    // A zero count, an empty or non-hex salt, or a key that is not exactly kKeySize bytes rejects
    // the hash before any derivation.
    if (iterations == 0 || !salt || salt->empty() || !expected || expected->size() != kKeySize)
        return false;
    const auto key = derive(password, *salt, iterations);
    // CRYPTO_memcmp compares all 32 bytes regardless of where they differ.
    return key && CRYPTO_memcmp(key->data(), expected->data(), kKeySize) == 0;
}

// Stores from before passwords were hashed keep them as plain text: hash those in place.
bool hashPlainPasswords(sqlite3* database) {
    // The rows are collected first, so the reading statement's scope closes before the write
    // transaction begins.
    std::vector<std::pair<std::string, std::string>> plain;
    {
        pf::SQLiteStatement statement(database, "SELECT email, password FROM customers");
        while (statement.step() == SQLITE_ROW) {
            if (!isPasswordHash(statement.text(1)))
                plain.emplace_back(statement.text(0), statement.text(1));
        }
    }
    if (plain.empty())
        return true;
    // IMMEDIATE takes the write lock at the start, waiting up to the busy timeout if another
    // connection holds it.
    if (sqlite3_exec(database, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    // The extra password = ?3 condition updates a row only if it still holds the plain text read
    // above, so a row that another opener has hashed in the meantime is not hashed twice.
    pf::SQLiteStatement update(
        database, "UPDATE customers SET password = ?2 WHERE email = ?1 AND password = ?3");
    for (const auto& [email, password] : plain) {
        const std::string hash = hashPassword(password);
        // A failed hash stops the loop. Rows already updated are still committed, and the rest
        // stay plain until the next open.
        if (hash.empty())
            break;
        update.bind(1, email);
        update.bind(2, hash);
        update.bind(3, password);
        update.step();
        update.reset();
    }
    return sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

// Holds the one connection and the mutex that every public method takes while using it. addEvent
// reads eventLimit under the same mutex.
struct StoreDatabase::Impl {
    std::mutex mutex;
    sqlite3* database = nullptr;
    std::int64_t eventLimit = StoreDatabase::kDefaultEventLimit;

    // sqlite3_close_v2 accepts a null handle, so an Impl whose open failed is still destroyed
    // cleanly.
    ~Impl() { sqlite3_close_v2(database); }

    // Runs a customer query with one bound parameter and returns only its first row, or nullopt
    // when there is none. Callers hold the mutex.
    std::optional<StoreCustomer> one(const std::string& sql, std::string_view parameter) {
        pf::SQLiteStatement statement(database, sql);
        statement.bind(1, parameter);
        if (statement.step() != SQLITE_ROW) return std::nullopt;
        return customerFromRow(statement);
    }
};

StoreDatabase::StoreDatabase(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StoreDatabase::~StoreDatabase() = default;

std::unique_ptr<StoreDatabase> StoreDatabase::open(const std::string& path, pf::Ref<pf::Error>* error) {
    auto impl = std::make_unique<Impl>();
    // FULLMUTEX puts the connection in serialized mode. The conditions run in order and stop at
    // the first failure: open, create the schema, then set a five-second busy timeout through the
    // comma operator before hashing plain passwords, so that hashing can wait for another
    // connection's write lock.
    if (sqlite3_open_v2(path.c_str(), &impl->database,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK ||
        sqlite3_exec(impl->database, std::string(kSchema).c_str(), nullptr, nullptr, nullptr) !=
            SQLITE_OK ||
        (sqlite3_busy_timeout(impl->database, 5000), !hashPlainPasswords(impl->database))) {
        // sqlite3_open_v2 leaves the handle null only when it could not allocate one, hence the
        // out-of-memory message.
        if (error) {
            *error = storeError(StoreErrorCode::InvalidOptions,
                                "Cannot open the store database \u201c" + path + "\u201d: " +
                                    (impl->database ? sqlite3_errmsg(impl->database) : "out of memory"));
        }
        return nullptr;
    }
    return std::unique_ptr<StoreDatabase>(new StoreDatabase(std::move(impl)));
}

bool StoreDatabase::seed(std::string_view fixtureJSON, pf::Ref<pf::Error>* error) {
    // Parsing without exceptions yields a discarded value on bad JSON, which then fails is_object
    // below.
    const nlohmann::json document = nlohmann::json::parse(fixtureJSON, nullptr, false);
    if (!document.is_object() || !document.contains("customers") || !document["customers"].is_array()) {
        if (error) *error = storeError(StoreErrorCode::InvalidOptions, "The customer fixtures cannot be read");
        return false;
    }
    std::lock_guard lock(impl_->mutex);
    sqlite3_exec(impl_->database, "BEGIN", nullptr, nullptr, nullptr);
    // The three statements are prepared once and rebound for each entry; reset lets each one run
    // again.
    pf::SQLiteStatement known(impl_->database, "SELECT 1 FROM customers WHERE email = ?1");
    pf::SQLiteStatement customer(impl_->database,
                                 "INSERT OR IGNORE INTO customers VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    pf::SQLiteStatement accessToken(impl_->database, "INSERT OR IGNORE INTO access_tokens VALUES (?1, ?2)");
    for (const nlohmann::json& entry : document["customers"]) {
        const std::string email = entry.value("email", "");
        // Entries without an e-mail are skipped entirely, including their access tokens.
        if (email.empty()) continue;
        known.bind(1, email);
        const bool isKnown = known.step() == SQLITE_ROW;
        known.reset();
        // Hashing is slow on purpose: only customers not seeded before are inserted.
        if (!isKnown) {
            const std::string hash = hashPassword(entry.value("password", ""));
            if (hash.empty())
                continue;
            customer.bind(1, email);
            customer.bind(2, hash);
            customer.bind(3, entry.value("backend_id", ""));
            customer.bind(4, entry.value("name", ""));
            // Missing fields get defaults: subscription state "undefined", expiration 0, and not
            // blocked.
            customer.bind(5, entry.value("subscription_state", "undefined"));
            customer.bind(6, entry.value("subscription_expiration", std::int64_t{0}));
            customer.bind(7, std::int64_t{entry.value("blocked", false) ? 1 : 0});
            customer.step();
            customer.reset();
        }
        // Tokens are added for known customers too, so a fixture can give an existing customer new
        // tokens. OR IGNORE keeps a token that is already stored with whichever customer owns it,
        // and non-string entries are skipped.
        for (const nlohmann::json& token : entry.value("access_tokens", nlohmann::json::array())) {
            if (!token.is_string()) continue;
            accessToken.bind(1, token.get<std::string>());
            accessToken.bind(2, email);
            accessToken.step();
            accessToken.reset();
        }
    }
    sqlite3_exec(impl_->database, "COMMIT", nullptr, nullptr, nullptr);
    return true;
}

StoreDatabase::SignIn StoreDatabase::customerWithPassword(std::string_view email, std::string_view password,
                                                          StoreCustomer* customer) {
    std::lock_guard lock(impl_->mutex);
    // Columns 0 to 5 hold the customer; the stored hash is column 6.
    pf::SQLiteStatement statement(impl_->database, "SELECT " + std::string(kCustomerColumns) +
                                                       ", password FROM customers WHERE email = ?1");
    statement.bind(1, email);
    // Every unknown e-mail and every wrong password get the same answer, after the same work.
    static const std::string decoy = hashPassword("");
    // The decoy is hashed once, on first use. Checking an unknown e-mail against it costs the same
    // derivation as checking a known one.
    const bool found = statement.step() == SQLITE_ROW;
    // The found check is still needed because the decoy is a hash of the empty password, so an
    // unknown e-mail with an empty password would otherwise verify. The output customer is written
    // only when the password matches, for both Accepted and Blocked.
    if (!verifyPassword(password, found ? statement.text(6) : decoy) || !found)
        return SignIn::UnknownCredentials;
    *customer = customerFromRow(statement);
    return customer->blocked ? SignIn::Blocked : SignIn::Accepted;
}

StoreDatabase::SignIn StoreDatabase::customerWithAccessToken(std::string_view accessToken, StoreCustomer* customer) {
    std::lock_guard lock(impl_->mutex);
    // A token that joins to no customer row counts as unknown.
    auto found = impl_->one("SELECT " + std::string(kCustomerColumns) +
                                " FROM access_tokens JOIN customers ON customers.email = access_tokens.email"
                                " WHERE token = ?1",
                            accessToken);
    if (!found) return SignIn::UnknownCredentials;
    *customer = *found;
    return customer->blocked ? SignIn::Blocked : SignIn::Accepted;
}

std::string StoreDatabase::issueAuthToken(std::string_view email) {
    // The token is made before the lock is taken, so random generation does not hold up other
    // callers.
    const std::string token = newToken();
    std::lock_guard lock(impl_->mutex);
    pf::SQLiteStatement statement(impl_->database, "INSERT INTO auth_tokens VALUES (?1, ?2)");
    statement.bind(1, token);
    statement.bind(2, email);
    statement.step();
    return token;
}

std::optional<StoreCustomer> StoreDatabase::customerWithAuthToken(std::string_view authToken) {
    std::lock_guard lock(impl_->mutex);
    return impl_->one("SELECT " + std::string(kCustomerColumns) +
                          " FROM auth_tokens JOIN customers ON customers.email = auth_tokens.email WHERE token = ?1",
                      authToken);
}

std::int64_t StoreDatabase::addEvent(std::string_view json, std::string_view userAgent) {
    std::lock_guard lock(impl_->mutex);
    pf::SQLiteStatement statement(impl_->database, "INSERT INTO events (json, user_agent) VALUES (?1, ?2)");
    statement.bind(1, json);
    statement.bind(2, userAgent);
    statement.step();
    // This is read under the mutex, so it is the rowid of this insert and not of another thread's.
    const std::int64_t id = sqlite3_last_insert_rowid(impl_->database);
    // Numbers only grow, so the newest `eventLimit` events have numbers above id - eventLimit.
    pf::SQLiteStatement trim(impl_->database, "DELETE FROM events WHERE id <= ?1");
    // With a limit of 3 and a new id of 5, rows 1 and 2 are deleted, leaving 3, 4 and 5. While id
    // minus the limit is zero or below, nothing is deleted.
    trim.bind(1, id - impl_->eventLimit);
    trim.step();
    return id;
}

void StoreDatabase::setEventLimit(std::int64_t limit) {
    std::lock_guard lock(impl_->mutex);
    // A limit below 1 becomes 1. Events already beyond a smaller limit stay until the next
    // addEvent trims them.
    impl_->eventLimit = std::max<std::int64_t>(limit, 1);
}

std::vector<StoreDatabase::Event> StoreDatabase::events() {
    std::lock_guard lock(impl_->mutex);
    pf::SQLiteStatement statement(impl_->database, "SELECT id, json, user_agent FROM events ORDER BY id");
    std::vector<Event> result;
    while (statement.step() == SQLITE_ROW) result.push_back({statement.integer(0), statement.text(1), statement.text(2)});
    return result;
}

void StoreDatabase::clearEvents() {
    std::lock_guard lock(impl_->mutex);
    // The autoincrement counter is kept, so the next event continues the numbering.
    sqlite3_exec(impl_->database, "DELETE FROM events", nullptr, nullptr, nullptr);
}

bool StoreDatabase::seedCatalogue(std::string_view fixtureJSON, pf::Ref<pf::Error>* error) {
    const nlohmann::json document = nlohmann::json::parse(fixtureJSON, nullptr, false);
    const auto listed = [&](const char* key) {
        // A document that is not an object, lacks the key, or has any entry failing hasPositiveID
        // rejects the whole fixture before anything is written.
        if (!document.is_object() || !document.contains(key) || !document[key].is_array()) return false;
        return std::all_of(document[key].begin(), document[key].end(), hasPositiveID);
    };
    if (!listed("apps") || !listed("collections")) {
        if (error) *error = storeError(StoreErrorCode::InvalidOptions, "The catalogue fixtures cannot be read");
        return false;
    }
    std::lock_guard lock(impl_->mutex);
    sqlite3_exec(impl_->database, "BEGIN", nullptr, nullptr, nullptr);
    // Table names come only from these two fixed pairs, so the SQL built from them cannot vary.
    for (const auto& [key, table] : {std::pair{"apps", "catalogue_apps"}, std::pair{"collections", "catalogue_collections"}}) {
        pf::SQLiteStatement insert(impl_->database, std::string("INSERT OR REPLACE INTO ") + table + " VALUES (?1, ?2)");
        for (const nlohmann::json& entry : document[key]) {
            insert.bind(1, entry["id"].get<std::int64_t>());
            // The whole entry, id included, is stored as compact JSON and replaces any document
            // with the same id. Documents not named in the fixture stay.
            insert.bind(2, entry.dump());
            insert.step();
            insert.reset();
        }
    }
    sqlite3_exec(impl_->database, "COMMIT", nullptr, nullptr, nullptr);
    return true;
}

// Returns nullopt when no app has that id.
std::optional<std::string> StoreDatabase::catalogueApp(std::int64_t appID) {
    std::lock_guard lock(impl_->mutex);
    pf::SQLiteStatement statement(impl_->database, "SELECT document FROM catalogue_apps WHERE id = ?1");
    statement.bind(1, appID);
    if (statement.step() != SQLITE_ROW) return std::nullopt;
    return statement.text(0);
}

std::vector<std::string> StoreDatabase::catalogueApps() {
    std::lock_guard lock(impl_->mutex);
    pf::SQLiteStatement statement(impl_->database, "SELECT document FROM catalogue_apps ORDER BY id");
    std::vector<std::string> result;
    while (statement.step() == SQLITE_ROW) result.push_back(statement.text(0));
    return result;
}

std::vector<std::string> StoreDatabase::catalogueCollections() {
    std::lock_guard lock(impl_->mutex);
    pf::SQLiteStatement statement(impl_->database, "SELECT document FROM catalogue_collections ORDER BY id");
    std::vector<std::string> result;
    while (statement.step() == SQLITE_ROW) result.push_back(statement.text(0));
    return result;
}

}  // namespace store
