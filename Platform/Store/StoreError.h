#pragma once

#include <string>
#include <string_view>

#include "Platform/Foundation/Error.h"

namespace pf {

// The errors of the object-graph store: one domain, its codes, and the factory that fills
// in the description, the store's path and SQLite's result code.
namespace StoreError {

inline constexpr std::string_view kDomain = "pf.Store";

enum Code : int {
    OpenFailed = 1,          // the file cannot be opened or created
    NotAStore = 2,           // a readable SQLite database that is not one of our stores
    Damaged = 3,             // not a database at all, or corrupt pages
    IncompatibleModel = 4,   // written with another model (version or entities)
    InvalidRequest = 5,      // unknown entity or key, or a value that does not fit its attribute
    SaveFailed = 6,
    FetchFailed = 7,
    ObjectNotFound = 8,
};

inline constexpr std::string_view kSQLiteResultCodeKey = "SQLiteResultCode";

Ref<Error> make(Code code, std::string description, std::string_view path = {}, int sqliteResultCode = 0);

// Stores the error in `out` when there is one; always false, so that failing paths can
// `return StoreError::report(error, …);`.
bool report(Ref<Error>* out, Ref<Error> error);

}  // namespace StoreError
}  // namespace pf
