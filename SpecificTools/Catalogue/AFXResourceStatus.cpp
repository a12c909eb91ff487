#include "SpecificTools/Catalogue/AFXResourceStatus.h"

#include "SpecificTools/Catalogue/AFXResourceExistsStatus.h"
#include "SpecificTools/Catalogue/AFXResourceMissingStatus.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"

KT_DEFINE_REFLECTED_CLASS(AFXResourceStatus, AFXBaseModelObject,
                          p.configureClass([](auto& c) { c.abstract(); });)

namespace {

// Both kinds of status travel as this base; naming them here links them (and so registers their
// classes for unarchiving) into every program that can receive one.
[[maybe_unused]] const pf::Class* const kKinds[] = {&AFXResourceExistsStatus::staticClass(),
                                                    &AFXResourceMissingStatus::staticClass()};

}  // namespace

pf::Ref<AFXResourceStatus> AFXResourceStatus::mergeOldStatus(
    const pf::Ref<AFXResourceStatus>& oldStatus, const pf::Ref<AFXResourceStatus>& newStatus) {
    if (!oldStatus)
        return newStatus;
    if (!newStatus)
        return oldStatus;
    return oldStatus->priority() > newStatus->priority() ? oldStatus : newStatus;
}

int AFXResourceStatus::priority() const {
    KT_ABSTRACT_METHOD();
    return 0;
}

pf::URL AFXResourceStatus::downloadedResourceURL() const {
    KT_ABSTRACT_METHOD();
    return {};
}
