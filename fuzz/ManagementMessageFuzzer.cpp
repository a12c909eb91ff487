// Feeds arbitrary bytes to the decoding of the management services' messages, allowing what
// the messaging layer allows: every request class of the five catalogues with its response
// and report classes. Whatever decodes must re-encode to an archive that decodes and
// re-encodes to the same bytes again.
//
// QX_FUZZ_WRITE_SEEDS=<folder> writes an archive of each request, response and report there
// and exits (how fuzz/corpus/management_message was made).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "AppsManagement/AFXAppsManagementService.h"
#include "Recommendations/AFXRecommendationsService.h"
#include "RemoteConfiguration/AFXRemoteConfigurationService.h"
#include "SpecificTools/Interprocess/AFXGlobalServiceID.h"
#include "SystemManagement/AFXSystemManagementService.h"
#include "UIManagement/AFXUIManagementService.h"
#include "fuzz/ArchiveRoundTrip.h"

namespace {

std::vector<const pf::Class*> messageClasses() {
    std::vector<const pf::Class*> classes;
    for (const auto* catalogue :
         {&AFXSystemManagementService::requestClasses(),
          &AFXAppsManagementService::requestClasses(), &AFXUIManagementService::requestClasses(),
          &AFXRecommendationsService::requestClasses(),
          &AFXRemoteConfigurationService::requestClasses()})
        for (const AFXRequestClassInfo& info : *catalogue) {
            classes.push_back(info.requestClass);
            classes.push_back(info.responseClass);
            if (info.reportClass)
                classes.push_back(info.reportClass);
        }
    return classes;
}

const pf::ClassSet& allowedClasses() {
    static const pf::ClassSet allowed = [] {
        pf::ClassSet classes;
        for (const pf::Class* cls : messageClasses())
            classes.add(*cls);
        return classes;
    }();
    return allowed;
}

void writeSeeds(const std::string& folder) {
    std::vector<pf::Value> roots;
    for (const pf::Class* cls : messageClasses()) {
        const auto message =
            std::dynamic_pointer_cast<AFXBaseMutableModelObject>(cls->makeInstance());
        if (!message)
            continue;
        if (const auto request = std::dynamic_pointer_cast<AFXInterprocessRequest>(message))
            request->setServiceID(AFXGlobalServiceID::make("com.quorix.SystemManagementService"));
        roots.emplace_back(message);
    }
    fuzz::writeArchiveSeeds(folder, roots);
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
    return fuzz::checkArchiveRoundTrip(allowedClasses(), data, size);
}
