#include "StoreServer/StoreDatabase.h"

#include <openssl/rand.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>

#include "Platform/SQLite/SQLiteStatement.h"
#include "StoreServer/StoreError.h"

namespace store {

namespace {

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

bool hasPositiveID(const nlohmann::json& entry) {
    return entry.is_object() && entry.contains("id") && entry["id"].is_number_integer() && entry["id"].get<std::int64_t>() > 0;
}

constexpr std::string_view kCustomerColumns =
    "customers.email, backend_id, name, subscription_state, subscription_expiration, blocked";

StoreCustomer customerFromRow(const pf::SQLiteStatement& row) {
    return StoreCustomer{row.text(0), row.text(1), row.text(2), row.text(3), row.integer(4), row.integer(5) != 0};
}

std::string newToken() {
    unsigned char bytes[24];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token += kDigits[byte >> 4];
        token += kDigits[byte & 15];
    }
    return token;
}

}  // namespace

struct StoreDatabase::Impl {
    std::mutex mutex;
    sqlite3* database = nullptr;

    ~Impl() { sqlite3_close_v2(database); }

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
    if (sqlite3_open_v2(path.c_str(), &impl->database,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK ||
        sqlite3_exec(impl->database, std::string(kSchema).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        if (error) {
            *error = storeError(StoreErrorCode::InvalidOptions,
                                "Cannot open the store database \u201c" + path + "\u201d: " +
                                    (impl->database ? sqlite3_errmsg(impl->database) : "out of memory"));
        }
        return nullptr;
    }
    sqlite3_busy_timeout(impl->database, 5000);
    return std::unique_ptr<StoreDatabase>(new StoreDatabase(std::move(impl)));
}

bool StoreDatabase::seed(std::string_view fixtureJSON, pf::Ref<pf::Error>* error) {
    const nlohmann::json document = nlohmann::json::parse(fixtureJSON, nullptr, false);
    if (!document.is_object() || !document.contains("customers") || !document["customers"].is_array()) {
        if (error) *error = storeError(StoreErrorCode::InvalidOptions, "The customer fixtures cannot be read");
        return false;
    }
    std::lock_guard lock(impl_->mutex);
    sqlite3_exec(impl_->database, "BEGIN", nullptr, nullptr, nullptr);
    pf::SQLiteStatement customer(impl_->database,
                                 "INSERT OR IGNORE INTO customers VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    pf::SQLiteStatement accessToken(impl_->database, "INSERT OR IGNORE INTO access_tokens VALUES (?1, ?2)");
    for (const nlohmann::json& entry : document["customers"]) {
        const std::string email = entry.value("email", "");
        if (email.empty()) continue;
        customer.bind(1, email);
        customer.bind(2, entry.value("password", ""));
        customer.bind(3, entry.value("backend_id", ""));
        customer.bind(4, entry.value("name", ""));
        customer.bind(5, entry.value("subscription_state", "undefined"));
        customer.bind(6, entry.value("subscription_expiration", std::int64_t{0}));
        customer.bind(7, std::int64_t{entry.value("blocked", false) ? 1 : 0});
        customer.step();
        customer.reset();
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
    pf::SQLiteStatement statement(impl_->database, "SELECT " + std::string(kCustomerColumns) +
                                                       ", password FROM customers WHERE email = ?1");
    statement.bind(1, email);
    // Every unknown e-mail and every wrong password get the same answer.
    if (statement.step() != SQLITE_ROW || statement.text(6) != password) return SignIn::UnknownCredentials;
    *customer = customerFromRow(statement);
    return customer->blocked ? SignIn::Blocked : SignIn::Accepted;
}

StoreDatabase::SignIn StoreDatabase::customerWithAccessToken(std::string_view accessToken, StoreCustomer* customer) {
    std::lock_guard lock(impl_->mutex);
    auto found = impl_->one("SELECT " + std::string(kCustomerColumns) +
                                " FROM access_tokens JOIN customers ON customers.email = access_tokens.email"
                                " WHERE token = ?1",
                            accessToken);
    if (!found) return SignIn::UnknownCredentials;
    *customer = *found;
    return customer->blocked ? SignIn::Blocked : SignIn::Accepted;
}

std::string StoreDatabase::issueAuthToken(std::string_view email) {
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
    return sqlite3_last_insert_rowid(impl_->database);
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
    sqlite3_exec(impl_->database, "DELETE FROM events", nullptr, nullptr, nullptr);
}

bool StoreDatabase::seedCatalogue(std::string_view fixtureJSON, pf::Ref<pf::Error>* error) {
    const nlohmann::json document = nlohmann::json::parse(fixtureJSON, nullptr, false);
    const auto listed = [&](const char* key) {
        if (!document.is_object() || !document.contains(key) || !document[key].is_array()) return false;
        return std::all_of(document[key].begin(), document[key].end(), hasPositiveID);
    };
    if (!listed("apps") || !listed("collections")) {
        if (error) *error = storeError(StoreErrorCode::InvalidOptions, "The catalogue fixtures cannot be read");
        return false;
    }
    std::lock_guard lock(impl_->mutex);
    sqlite3_exec(impl_->database, "BEGIN", nullptr, nullptr, nullptr);
    for (const auto& [key, table] : {std::pair{"apps", "catalogue_apps"}, std::pair{"collections", "catalogue_collections"}}) {
        pf::SQLiteStatement insert(impl_->database, std::string("INSERT OR REPLACE INTO ") + table + " VALUES (?1, ?2)");
        for (const nlohmann::json& entry : document[key]) {
            insert.bind(1, entry["id"].get<std::int64_t>());
            insert.bind(2, entry.dump());
            insert.step();
            insert.reset();
        }
    }
    sqlite3_exec(impl_->database, "COMMIT", nullptr, nullptr, nullptr);
    return true;
}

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
