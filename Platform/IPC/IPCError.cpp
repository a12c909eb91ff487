/*
 * Builds and recognises errors of the IPC domain: ipcError packs a code, a localized description
 * and, when given, the underlying error into an Error; isIPCError matches both domain and code and
 * is false for a null error.
 */
#include "Platform/IPC/IPCError.h"

namespace pf {

Ref<Error> ipcError(IPCErrorCode code, std::string description, Ref<Error> underlying) {
    Dictionary userInfo{{Value(ErrorKey::LocalizedDescription), Value(std::move(description))}};
    if (underlying) userInfo.set(Value(ErrorKey::UnderlyingError), Value(std::move(underlying)));
    return Error::make(std::string(kIPCErrorDomain), static_cast<std::int64_t>(code), std::move(userInfo));
}

bool isIPCError(const Ref<Error>& error, IPCErrorCode code) {
    return error && error->is(kIPCErrorDomain, static_cast<std::int64_t>(code));
}

}  // namespace pf
