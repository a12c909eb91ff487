// Feeds arbitrary text to the JSON decoder: it must give a value or an error, never both,
// never neither, and never crash or recurse without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Toolkit/Helpers/JSON/KTJSONDecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pf::Ref<pf::Error> error;
    pf::Value value = KTJSONObjectWithText({reinterpret_cast<const char*>(data), size}, &error);
    if (value.isNil() == (error == nullptr)) std::abort();
    if (error && error->domain() != KTJSONDecodingErrorDomain) std::abort();
    return 0;
}
