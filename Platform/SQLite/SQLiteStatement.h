#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace pf {

// One prepared statement of an SQLite connection; values are only ever bound, never pasted
// into the text. `persistent` tells SQLite the statement is kept for reuse (a statement
// cache), so it is prepared for that.
// Thread rule: not synchronised; used under the lock of the connection's owner.
class SQLiteStatement {
public:
    SQLiteStatement(sqlite3* database, std::string_view sql, bool persistent = false) {
        result_ = sqlite3_prepare_v3(database, sql.data(), static_cast<int>(sql.size()),
                                     persistent ? SQLITE_PREPARE_PERSISTENT : 0, &statement_, nullptr);
    }
    ~SQLiteStatement() { sqlite3_finalize(statement_); }
    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;

    bool prepared() const { return result_ == SQLITE_OK; }
    int prepareResult() const { return result_; }
    sqlite3_stmt* handle() const { return statement_; }

    bool bind(int index, std::string_view text) {
        return sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
               SQLITE_OK;
    }
    bool bind(int index, std::int64_t number) { return sqlite3_bind_int64(statement_, index, number) == SQLITE_OK; }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(statement_); }
    void reset() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    std::string text(int column) const {
        const auto* bytes = sqlite3_column_text(statement_, column);
        return bytes ? std::string(reinterpret_cast<const char*>(bytes),
                                   static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                     : std::string();
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }

private:
    sqlite3_stmt* statement_ = nullptr;
    int result_ = SQLITE_ERROR;
};

}  // namespace pf
