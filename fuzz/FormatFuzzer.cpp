// Feeds arbitrary format strings (hostile string tables carry them) to pf::format with one
// argument of every kind, the numbers taken from the input too: the output must stay
// bounded by the format's length, whatever widths and precisions it asks for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/Value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::int64_t integer = 0;
    double real = 0;
    if (size >= 16) {
        std::memcpy(&integer, data, 8);
        std::memcpy(&real, data + 8, 8);
        data += 16;
        size -= 16;
    }
    const std::string_view fmt(reinterpret_cast<const char*>(data), size);
    const pf::Value list(pf::Array{pf::Value(real), pf::Value("text")});
    const std::string out = pf::format(fmt, integer, static_cast<std::uint64_t>(integer), real, "text",
                                       pf::Value(pf::Date(real)), list, static_cast<const void*>(nullptr),
                                       static_cast<char>(integer));
    // Each conversion takes at least two bytes of the format and writes at most a clamped
    // field (4096) plus its number's own digits; everything else is copied.
    const std::size_t bound = size + (size / 2 + 1) * (4096 + 1024);
    if (out.size() > bound) std::abort();
    return 0;
}
