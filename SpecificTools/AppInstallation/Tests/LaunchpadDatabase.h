/*
 * Test fixture owning one SQLite connection to a small database of items, apps and groups, where
 * every app or group row hangs off an items row and parent_id links those rows into a tree.
 * Construction creates the parent folder, opens the file, switches to WAL and creates the tables,
 * or runs a caller-given schema instead. The add helpers insert the items row first and reuse its
 * rowid as item_id. Failures are reported through gtest expectations and assertions, not
 * exceptions.
 */
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace afx::test {

// A Launchpad database written by the test with SQLite, in write-ahead-log mode, its
// connection kept open so writes land in the "-wal" file as the Dock's do. Only the
// tables and columns the watcher reads are made; `textColumns` declares the names as TEXT
// instead of VARCHAR.
class LaunchpadDatabase {
public:
    explicit LaunchpadDatabase(const std::filesystem::path& path, bool textColumns = false,
                               const std::string& schema = "") {
        std::filesystem::create_directories(path.parent_path());
        EXPECT_EQ(sqlite3_open(path.c_str(), &database_), SQLITE_OK);
        const std::string type = textColumns ? "TEXT" : "VARCHAR";
        // WAL is set before the schema, so even the table creation already goes through the log.
        execute("PRAGMA journal_mode=WAL");
        // A non-empty schema replaces the default tables wholesale; the add helpers then work only
        // if it keeps the same table and column names.
        execute(!schema.empty() ? schema
                                : "CREATE TABLE items (rowid INTEGER PRIMARY KEY, parent_id INTEGER NOT NULL);"
                                  "CREATE TABLE apps (item_id INTEGER PRIMARY KEY, title " + type + ", bundleid " +
                                      type + ");"
                                      "CREATE TABLE groups (item_id INTEGER PRIMARY KEY, title " + type + ");");
    }
    ~LaunchpadDatabase() { sqlite3_close(database_); }
    // Copying is deleted because two copies would close the same connection twice.
    LaunchpadDatabase(const LaunchpadDatabase&) = delete;
    LaunchpadDatabase& operator=(const LaunchpadDatabase&) = delete;

    // An item below `parent` (0: the top); its row id.
    std::int64_t addItem(std::int64_t parent) {
        run("INSERT INTO items (parent_id) VALUES (?1)", parent);
        // The id is the connection's last insert, so it must be read before any other insert runs
        // on this connection.
        return sqlite3_last_insert_rowid(database_);
    }
    std::int64_t addGroup(const std::string& title, std::int64_t parent = 0) {
        const std::int64_t item = addItem(parent);
        run("INSERT INTO groups (item_id, title) VALUES (?1, ?2)", item, title);
        return item;
    }
    std::int64_t addApp(const std::string& bundleID, std::int64_t parent) {
        const std::int64_t item = addItem(parent);
        run("INSERT INTO apps (item_id, title, bundleid) VALUES (?1, 'App', ?2)", item, bundleID);
        return item;
    }
    void execute(const std::string& sql) {
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(database_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << (message ? message : "");
        sqlite3_free(message);
    }
    std::int64_t count(const std::string& table) {
        sqlite3_stmt* statement = nullptr;
        const std::string sql = "SELECT count(*) FROM " + table;
        if (sqlite3_prepare_v2(database_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return -1;
        // -1 stands for a failed prepare or a step that yields no row, such as a missing table; a
        // real count is never negative.
        const std::int64_t rows = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
        sqlite3_finalize(statement);
        return rows;
    }

private:
    // Binds `number` to ?1 every time, and binds `text` to ?2 only when the statement has a second
    // parameter, so addItem's one-parameter insert can share this helper. SQLITE_TRANSIENT makes
    // SQLite copy the text, since it may be a temporary default argument. A failed prepare ends
    // the call before any binding.
    void run(const char* sql, std::int64_t number, const std::string& text = "") {
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(database_, sql, -1, &statement, nullptr), SQLITE_OK);
        sqlite3_bind_int64(statement, 1, number);
        if (sqlite3_bind_parameter_count(statement) > 1)
            sqlite3_bind_text(statement, 2, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
    }

    sqlite3* database_ = nullptr;
};

}  // namespace afx::test
