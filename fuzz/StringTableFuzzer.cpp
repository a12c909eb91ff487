// String tables from untrusted bytes: an error or a table, never a crash.
#include <cstddef>
#include <cstdint>

#include "Platform/System/StringTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto table = pf::StringTable::parse(pf::Data(data, size));
    if (table) (void)table->find("key");
    return 0;
}
