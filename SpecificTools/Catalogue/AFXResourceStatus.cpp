#include "SpecificTools/Catalogue/AFXResourceStatus.h"

#include "Toolkit/FoundationExtensions/KTAssert.h"

KT_DEFINE_REFLECTED_CLASS(AFXResourceStatus, AFXBaseModelObject, p.configureClass([](auto& c) { c.abstract(); });)

pf::Ref<AFXResourceStatus> AFXResourceStatus::mergeOldStatus(const pf::Ref<AFXResourceStatus>& oldStatus,
                                                             const pf::Ref<AFXResourceStatus>& newStatus) {
    if (!oldStatus) return newStatus;
    if (!newStatus) return oldStatus;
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
