/*
 * Builds the two errors KTValueOrError::fromObject returns for a decoded holder it cannot use,
 * both in the keyed unarchiver's error domain. One is a class-not-allowed error naming the held
 * value's class ("nil" without one) and the demangled expected type; the other is an invalid-value
 * error for no holder.
 */
#include "Toolkit/Helpers/ValueOrError/KTValueOrError.h"

#include "Platform/Foundation/Class.h"
#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Toolkit/FoundationExtensions/KTObjectCasting.h"

namespace kt::detail {

pf::Ref<pf::Error> unexpectedResultError(const pf::Value& value, const std::type_info& expected) {
    const pf::Class* cls = value.valueClass();
    return pf::Error::make(std::string(pf::KeyedUnarchiver::kErrorDomain), pf::KeyedUnarchiver::kClassNotAllowed,
                           pf::format("The result holds a value of class %@ where %@ was expected.",
                                      cls ? cls->name() : "nil", demangledName(expected)));
}

pf::Ref<pf::Error> missingResultError() {
    return pf::Error::make(std::string(pf::KeyedUnarchiver::kErrorDomain), pf::KeyedUnarchiver::kInvalidValue,
                           "The reply holds no result.");
}

}  // namespace kt::detail
