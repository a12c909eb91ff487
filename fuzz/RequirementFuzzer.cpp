// Requirement texts from untrusted bytes: an error or a requirement whose canonical text
// compiles to the same canonical text, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Platform/Security/Requirement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::shared_ptr<const pf::Requirement> requirement;
    pf::Ref<pf::Error> error;
    if (pf::Requirement::createWithString(text, 0, &requirement, &error) != 0) {
        if (!error) std::abort();
        return 0;
    }
    const std::string canonical = requirement->description();
    std::shared_ptr<const pf::Requirement> again;
    if (pf::Requirement::createWithString(canonical, 0, &again, nullptr) != 0 || again->description() != canonical)
        std::abort();
    return 0;
}
