#include "SpecificTools/Errors/AFXErrors.h"

#include <string>

#include "Toolkit/FoundationExtensions/KTLog.h"

pf::Ref<pf::Error> afx_makeErrorOfMissingObjectOfKind(std::string_view kind) {
    KT_LOG_INFO("Object %@ is missing", kind);
    return pf::Error::make(std::string(AFXDefaultErrorDomain), AFXErrorCodeMissingObject,
                           pf::Dictionary{{AFXErrorObjectKindKey, kind}});
}

pf::Ref<pf::Error> afx_didFailToInstallVendorAppForUnknownReason() {
    return pf::Error::make(std::string(AFXDefaultErrorDomain), AFXErrorCodeDidFailToInstallVendorAppForUnknownReason);
}
