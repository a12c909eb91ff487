#pragma once

#include <sqlite3.h>

#include <optional>
#include <string_view>

#include "Platform/Foundation/Array.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/URL.h"

// Small wrappers over an SQLite connection for reading another program's database.
// Thread rule: stateless free functions; a connection is used by one thread at a time.

inline constexpr std::string_view KTSQLiteErrorDomain = "com.brevik.KTSQLiteErrorDomain";

enum KTSQLiteErrorCode : long {
    KTSQLiteErrorFileMissing = 1,
    KTSQLiteErrorFileNotReadable = 2,
    KTSQLiteErrorOpenFailed = 3,
    KTSQLiteErrorPreparationFailed = 4,  // description "<SQLite code> - <SQLite message>"
    KTSQLiteErrorStepFailed = 5,         // the same
};

// Opens the database file at `fileURL` read-only (it is never created). Null, with the error
// (file missing, not readable, open failed), on failure; `error` is set only then.
sqlite3* KTSQLiteOpenDatabase(const pf::URL& fileURL, pf::Ref<pf::Error>* error = nullptr);

// Runs one statement and returns its rows: each a dictionary from column name (a column
// without one is "Undefined-<index>") to its value: integers and floats as numbers, text as
// strings, blobs as data, NULL as the null placeholder. nullopt when the statement can't be
// prepared; when a step fails, the error is set and the rows read until then are returned.
// `parameters` are bound to the statement's placeholders in order (strings as text, numbers,
// data as blobs, nil and null as NULL): values are never pasted into the text.
std::optional<pf::Array> KTSQLiteExecuteQuery(sqlite3* database, std::string_view sql,
                                              pf::Ref<pf::Error>* error = nullptr);
std::optional<pf::Array> KTSQLiteExecuteQuery(sqlite3* database, std::string_view sql, const pf::Array& parameters,
                                              pf::Ref<pf::Error>* error = nullptr);

// Closes the connection; statements left open are finalized (each logged) and closing is
// tried once more. False when the connection could not be closed.
bool KTSQLiteCloseDatabase(sqlite3* database);
