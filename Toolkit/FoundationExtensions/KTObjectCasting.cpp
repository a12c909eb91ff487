/*
 * Holds the out-of-line helpers of the casting templates: the fatal failure report and the
 * readable type name.
 */
#include "Toolkit/FoundationExtensions/KTObjectCasting.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "Platform/Foundation/Assert.h"
#include "Platform/Foundation/Format.h"

namespace kt::detail {

void failCast(const pf::Value& object, std::string_view target, const CallSite& where) {
    // The caller's place is passed explicitly, so the report names the call site and not this
    // helper.
    pf::fatal(pf::format("Did fail to cast %@ to %@", object, target), where.file, where.line, where.function);
}

std::string demangledName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     &std::free);
    // Falls back to the raw mangled name when demangling fails; the unique_ptr frees the buffer
    // that __cxa_demangle allocates.
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

}  // namespace kt::detail
