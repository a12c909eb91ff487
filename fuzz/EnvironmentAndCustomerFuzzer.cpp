// Feeds arbitrary bytes to what the environment and customer code reads from outside: the
// endpoints manifest (JSON from the store) and the sealed environments and customers that
// arrive in the desktop client's announcements (any process of the user can post one). The
// first byte picks the reader. Each answers a value or an error, never a crash.
//
// QX_FUZZ_WRITE_SEEDS=<folder> writes one valid input per reader there and exits (how
// fuzz/corpus/environment_and_customer was made).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "Platform/Foundation/Data.h"
#include "SpecificTools/Customer/AFXCustomer.h"
#include "SpecificTools/Customer/AFXCustomerSecureSerialization.h"
#include "SpecificTools/Environment/AFXEndpoint.h"
#include "SpecificTools/Environment/AFXEndpointsManifest.h"
#include "SpecificTools/Environment/AFXEnvironment.h"
#include "SpecificTools/Environment/AFXSecureSerialization.h"
#include "Toolkit/Helpers/JSON/KTJSONDecoding.h"

namespace {

enum Reader : std::uint8_t { kManifest = 0, kEnvironment = 1, kCustomer = 2 };

const char* const kManifestJSON =
    R"({"data":{"attributes":{"name":"Staging"},"relationships":{"endpoints":[)"
    R"({"data":{"id":"customer","attributes":{"base_url":"https://s.example/customer/","self_sufficient":false}}},)"
    R"({"data":{"id":"store","attributes":{"base_url":"https://s.example/store/","self_sufficient":true}}}]}}})";

void write(const std::string& path, std::uint8_t reader, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.put(static_cast<char>(reader));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void writeSeeds(const std::string& folder) {
    write(folder + "/seed-manifest", kManifest, kManifestJSON);
    auto manifest = AFXEndpointsManifest::make();
    manifest->setupWithJSON(KTJSONObjectWithText(kManifestJSON));
    manifest->setOriginURL(*pf::URL::fromString("https://s.example/endpoints.json"));
    const auto environment = manifest->makeEnvironmentWithID(AFXEnvironmentID::environmentIDWithManifestURL(manifest->originURL()));
    const pf::Data sealedEnvironment = AFXEnvironmentGetSecureSerialization(environment);
    write(folder + "/seed-environment", kEnvironment,
          std::string_view(reinterpret_cast<const char*>(sealedEnvironment.bytes()), sealedEnvironment.size()));
    AFXCustomer::Fields fields;
    fields.identifier = AFXCustomerID::make("tester@quorix.test", environment->identifier());
    fields.backendID = "42";
    fields.token = "token";
    const pf::Data sealedCustomer = AFXCustomerGetSecureSerialization(AFXCustomer::make(fields));
    write(folder + "/seed-customer", kCustomer,
          std::string_view(reinterpret_cast<const char*>(sealedCustomer.bytes()), sealedCustomer.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* folder = std::getenv("QX_FUZZ_WRITE_SEEDS")) {
        writeSeeds(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t reader = data[0] % 3;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    pf::Ref<pf::Error> error;
    switch (reader) {
    case kManifest: {
        const pf::Value json = KTJSONObjectWithText(rest, &error);
        if (json.isNil()) return 0;
        auto manifest = AFXEndpointsManifest::make();
        if (!manifest->setupWithJSON(json, &error) && !error) std::abort();  // a refusal says why
        break;
    }
    case kEnvironment:
        (void)AFXEnvironmentMakeFromSecureSerialization(pf::Data(data + 1, size - 1));
        break;
    default:
        (void)AFXCustomerMakeFromSecureSerialization(pf::Data(data + 1, size - 1));
        break;
    }
    return 0;
}
