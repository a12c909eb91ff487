#pragma once

#include <string_view>

#include "SpecificTools/Interprocess/AFXGlobalServiceID.h"
#include "SpecificTools/Interprocess/AFXServiceNames.h"
#include "SpecificTools/Services/AFXRegularManagementServer.h"
#include "UIManagement/AFXUIManagementService.h"

// The base of the object that serves the UI management service: every operation answers the
// missing-service error (or its empty answer) until a subclass implements it.
// Thread rule: thread-safe; operations are called on the queues requests arrive on.
class AFXUIManagementServer : public AFXRegularManagementServer, public AFXUIManagementService {
    PF_DECLARE_CLASS(AFXUIManagementServer)

public:
    static std::string_view interprocessServiceName() { return serviceName; }
    static const pf::Class& serviceIDClass() { return AFXGlobalServiceID::staticClass(); }

protected:
    AFXUIManagementServer() = default;
};
