/*
 * Gives read-only access to another program's SQLite database. KTSQLiteOpenDatabase checks the
 * file, then opens a connection that the caller owns until KTSQLiteCloseDatabase.
 * KTSQLiteExecuteQuery prepares one statement, binds parameters through bind, and turns each row
 * into a dictionary through columnValue. Every failure passes through report, which fills the
 * caller's error only when one was passed.
 */
#include "Toolkit/Helpers/SQLite/KTSQLite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Platform/Foundation/Format.h"
#include "Platform/SQLite/SQLiteStatement.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

namespace {

// A null error pointer means the caller wants no details, so no error is built.
void report(pf::Ref<pf::Error>* error, long code, std::string description) {
    if (error) *error = pf::Error::make(std::string(KTSQLiteErrorDomain), code, std::move(description));
}

// The description reads "<code> - <message>", for example "1 - no such table: nowhere" for a
// failed prepare.
void reportSQLite(pf::Ref<pf::Error>* error, long code, sqlite3* database, int result) {
    report(error, code, pf::format("%d - %s", result, sqlite3_errmsg(database)));
}

// Anything other than a string, number, data, nil or null returns false without binding.
bool bind(pf::SQLiteStatement& statement, int index, const pf::Value& value) {
    sqlite3_stmt* handle = statement.handle();
    if (const std::string* text = value.string()) return statement.bind(index, std::string_view(*text));
    if (const pf::Number* number = value.number()) {
        // Non-integer numbers bind as doubles, so 2.5 stays 2.5 instead of being cut to an
        // integer.
        if (!number->isInteger()) return sqlite3_bind_double(handle, index, number->doubleValue()) == SQLITE_OK;
        return statement.bind(index, number->int64Value());
    }
    if (const pf::Data* data = value.data()) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, because the bytes belong to the
        // caller's value.
        return sqlite3_bind_blob64(handle, index, data->bytes(), data->size(), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    if (value.isNil() || value.isNull()) return sqlite3_bind_null(handle, index) == SQLITE_OK;
    return false;
}

// Converts by each cell's own storage class, not the declared column type, so one column can give
// different kinds across rows.
pf::Value columnValue(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            return pf::Value(static_cast<std::int64_t>(sqlite3_column_int64(statement, column)));
        case SQLITE_FLOAT:
            return pf::Value(sqlite3_column_double(statement, column));
        case SQLITE_TEXT: {
            // The text is fetched before its byte count, which is the order SQLite needs for the
            // count to match the text returned.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            return pf::Value(std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
        }
        case SQLITE_BLOB: {
            // A zero-length blob, like the tests' x'', comes back as a null pointer with size 0.
            const void* bytes = sqlite3_column_blob(statement, column);
            return pf::Value(pf::Data(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
        }
        default:
            return pf::Value::null();
    }
}

}  // namespace

sqlite3* KTSQLiteOpenDatabase(const pf::URL& fileURL, pf::Ref<pf::Error>* error) {
    const std::string path = fileURL.path();
    struct stat info {};
    // A non-file URL and a path that can't be stat'ed both count as a missing file.
    if (!fileURL.isFileURL() || ::stat(path.c_str(), &info) != 0) {
        report(error, KTSQLiteErrorFileMissing, pf::format("No database file at %@", path));
        return nullptr;
    }
    if (::access(path.c_str(), R_OK) != 0) {
        report(error, KTSQLiteErrorFileNotReadable, pf::format("The database file %@ can't be read", path));
        return nullptr;
    }
    sqlite3* database = nullptr;
    // Opened read-only, so a missing file is never created here.
    const int result = sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr);
    if (result != SQLITE_OK) {
        reportSQLite(error, KTSQLiteErrorOpenFailed, database, result);
        // SQLite usually hands back a handle even when opening fails; it is read for the message
        // first and closed after.
        sqlite3_close(database);
        return nullptr;
    }
    return database;
}

std::optional<pf::Array> KTSQLiteExecuteQuery(sqlite3* database, std::string_view sql, pf::Ref<pf::Error>* error) {
    return KTSQLiteExecuteQuery(database, sql, pf::Array(), error);
}

std::optional<pf::Array> KTSQLiteExecuteQuery(sqlite3* database, std::string_view sql, const pf::Array& parameters,
                                              pf::Ref<pf::Error>* error) {
    pf::SQLiteStatement statement(database, sql);
    if (!statement.prepared()) {
        reportSQLite(error, KTSQLiteErrorPreparationFailed, database, statement.prepareResult());
        return std::nullopt;
    }
    // SQLite placeholders are numbered from 1, so parameters[0] binds to ?1.
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (!bind(statement, static_cast<int>(i) + 1, parameters[i])) {
            reportSQLite(error, KTSQLiteErrorPreparationFailed, database, sqlite3_errcode(database));
            return std::nullopt;
        }
    }
    sqlite3_stmt* handle = statement.handle();
    const int columns = sqlite3_column_count(handle);
    std::vector<std::string> names;
    for (int column = 0; column < columns; ++column) {
        const char* name = sqlite3_column_name(handle, column);
        names.push_back(name ? std::string(name) : pf::format("Undefined-%d", column));
    }
    pf::Array rows;
    int result = SQLITE_ROW;
    while ((result = statement.step()) == SQLITE_ROW) {
        pf::Dictionary row;
        for (int column = 0; column < columns; ++column) row.set(names[static_cast<std::size_t>(column)], columnValue(handle, column));
        rows.push_back(std::move(row));
    }
    // Rows read before a failing step are still returned alongside the error, so callers must
    // check the error and not just the optional.
    if (result != SQLITE_DONE) reportSQLite(error, KTSQLiteErrorStepFailed, database, result);
    return rows;
}

bool KTSQLiteCloseDatabase(sqlite3* database) {
    int result = sqlite3_close(database);
    if (result == SQLITE_OK) return true;
    // Only busy or locked results point to statements still open; any other failure is given up
    // on.
    if (result != SQLITE_BUSY && result != SQLITE_LOCKED) return false;
    sqlite3_stmt* statement = sqlite3_next_stmt(database, nullptr);
    if (!statement) return false;
    // Each finalize drops that statement from the connection's list, so asking again for the first
    // one walks them all until none remain.
    for (; statement; statement = sqlite3_next_stmt(database, nullptr)) {
        KT_LOG_WARN("Closing leaked statement");
        sqlite3_finalize(statement);
    }
    return sqlite3_close(database) == SQLITE_OK;
}
