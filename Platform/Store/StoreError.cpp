/*
 * Builds store errors in the pf.Store domain. The description is always set, and the path and
 * SQLite result code are added only when non-empty and non-zero. report hands an error to an
 * optional out-parameter.
 */
#include "Platform/Store/StoreError.h"

namespace pf::StoreError {

Ref<Error> make(Code code, std::string description, std::string_view path, int sqliteResultCode) {
    Dictionary userInfo;
    userInfo.set(std::string(ErrorKey::LocalizedDescription), std::move(description));
    if (!path.empty()) userInfo.set(std::string(ErrorKey::FilePath), std::string(path));
    if (sqliteResultCode != 0) userInfo.set(std::string(kSQLiteResultCodeKey), sqliteResultCode);
    return Error::make(std::string(kDomain), code, std::move(userInfo));
}

bool report(Ref<Error>* out, Ref<Error> error) {
    if (out) *out = std::move(error);
    return false;
}

}  // namespace pf::StoreError
