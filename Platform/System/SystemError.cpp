/*
 * Builds POSIX-domain errors whose description joins action, quoted path and strerror text,
 * keeping the path apart. It also stores errors through optional out pointers, always returning
 * false.
 */
#include "Platform/System/SystemError.h"

#include <cstring>
#include <string>

namespace pf {

Ref<Error> posixError(int code, std::string_view action, std::string_view path) {
    std::string description(action);
    if (!path.empty()) description += " \u201c" + std::string(path) + "\u201d";
    description += ": ";
    description += std::strerror(code);
    Dictionary userInfo{{Value(ErrorKey::LocalizedDescription), Value(description)}};
    if (!path.empty()) userInfo.set(Value(ErrorKey::FilePath), Value(path));
    return Error::make(std::string(kPOSIXErrorDomain), code, std::move(userInfo));
}

bool reportError(Ref<Error>* out, Ref<Error> error) {
    if (out) *out = std::move(error);
    return false;
}

}  // namespace pf
