// Feeds arbitrary text to the reading of the store's catalogue answer: it must give a
// catalogue or an error, never both, never neither, and never crash. Whatever it reads must
// survive the trip through an archive and back (the form apps take between processes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Foundation/Log.h"
#include "SpecificTools/Catalogue/AFXCatalogueJSON.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pf::Log::setLevel(pf::LogLevel::Off);  // every refusal is logged by the error catalogue
    AFXCatalogueJSONLimits limits;
    limits.maximumApps = 64;
    limits.maximumEntriesPerApp = 64;
    pf::Ref<pf::Error> error;
    auto catalogue = AFXCatalogueFromJSONText({reinterpret_cast<const char*>(data), size}, &error, limits);
    if (catalogue.has_value() == (error != nullptr)) std::abort();
    if (!catalogue) return 0;
    for (const auto& app : catalogue->apps) {
        const pf::Data bytes = pf::KeyedArchiver::archivedData(pf::Value(app));
        auto decoded = pf::KeyedUnarchiver::unarchivedObject<AFXCodedApp>(bytes.span());
        if (!decoded || !decoded->isEqual(*app) || !(decoded->versions_ == app->versions_) ||
            !(decoded->resources_ == app->resources_)) {
            std::abort();
        }
    }
    return 0;
}
