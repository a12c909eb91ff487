// Resource manifests from untrusted bytes: an error or a manifest that writes back to the
// same bytes, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Platform/Security/ResourceManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const pf::Data input(data, size);
    pf::Ref<pf::Error> error;
    auto manifest = pf::ResourceManifest::fromData(input, &error);
    if (!manifest) {
        if (!error) std::abort();  // a refusal always says why
        return 0;
    }
    // What was accepted is canonical: reading is strict, so writing gives the input back.
    if (!(manifest->toData() == input)) std::abort();
    (void)pf::ResourceManifest::compare(*manifest, *manifest);
    return 0;
}
