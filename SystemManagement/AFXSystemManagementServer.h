#pragma once

#include <string_view>

#include "SpecificTools/Interprocess/AFXGlobalServiceID.h"
#include "SpecificTools/Interprocess/AFXServiceNames.h"
#include "SpecificTools/Services/AFXRegularManagementServer.h"
#include "SystemManagement/AFXSystemManagementService.h"

// The base of the object that serves the system management service: each request arrives at the
// operation it names. Every operation answers the missing-service error (or, where the completion
// carries no error, its empty answer: false, null, nothing) until a subclass implements it.
// Thread rule: thread-safe; operations are called on the queues requests arrive on.
class AFXSystemManagementServer : public AFXRegularManagementServer,
                                  public AFXSystemManagementService {
    PF_DECLARE_CLASS(AFXSystemManagementServer)

public:
    static std::string_view interprocessServiceName() { return serviceName; }
    static const pf::Class& serviceIDClass() { return AFXGlobalServiceID::staticClass(); }

    // Ties the activity to nothing by default.
    void startActivityReportStreamID(const pf::Ref<AFXActivity>& activity,
                                     const std::optional<pf::UUID>& reportStreamID) override;
    void stopActivityReportStreamID(const pf::Ref<AFXActivity>& activity,
                                    const std::optional<pf::UUID>& reportStreamID) override;
    // Client side only: unreachable on a server.
    void startActivity(const pf::Ref<AFXActivity>& activity) override;
    void stopActivity(const pf::Ref<AFXActivity>& activity) override;

protected:
    AFXSystemManagementServer() = default;
    // The error an operation the serving program does not implement answers with.
    pf::Ref<pf::Error> unsupportedOperation(std::string_view operation) const;
};
