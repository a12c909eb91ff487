/*
 * Supplies defaults for the abstract server base of the system management service. The
 * service-side activity operations build an error naming this service and the operation. The
 * client-facing startActivity and stopActivity have no server body.
 */
#include "SystemManagement/AFXSystemManagementServer.h"

PF_DEFINE_CLASS(AFXSystemManagementServer, AFXRegularManagementServer, c.abstract();)

pf::Ref<pf::Error> AFXSystemManagementServer::unsupportedOperation(
    std::string_view operation) const {
    // The error combines the interprocess service name with the operation's name, for example
    // "startActivity".
    return afx_makeErrorOfMissingServiceNamed(interprocessServiceName(), operation);
}

void AFXSystemManagementServer::startActivityReportStreamID(const pf::Ref<AFXActivity>&,
                                                            const std::optional<pf::UUID>&) {
    unsupportedOperation("startActivity");
}

void AFXSystemManagementServer::stopActivityReportStreamID(const pf::Ref<AFXActivity>&,
                                                           const std::optional<pf::UUID>&) {
    unsupportedOperation("stopActivity");
}

void AFXSystemManagementServer::startActivity(const pf::Ref<AFXActivity>&) {
    KT_ABSTRACT_METHOD();
}

void AFXSystemManagementServer::stopActivity(const pf::Ref<AFXActivity>&) {
    KT_ABSTRACT_METHOD();
}
