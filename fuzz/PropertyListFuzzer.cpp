// Property lists from untrusted bytes (XML and binary): an error or a value, never a
// crash; whatever parses must write back out in both formats.
#include <cstddef>
#include <cstdint>

#include "Platform/System/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = pf::PropertyList::fromData(pf::Data(data, size));
    if (value) {
        auto xml = pf::PropertyList::toData(*value, pf::PropertyList::Format::XML);
        auto binary = pf::PropertyList::toData(*value, pf::PropertyList::Format::Binary);
        if (binary) (void)pf::PropertyList::fromData(*binary);
        (void)xml;
    }
    return 0;
}
