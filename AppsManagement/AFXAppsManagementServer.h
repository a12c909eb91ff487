#pragma once

#include <string_view>

#include "AppsManagement/AFXAppsManagementService.h"
#include "SpecificTools/Interprocess/AFXEnvironmentServiceID.h"
#include "SpecificTools/Services/AFXRegularManagementServer.h"

// The base of the object that serves the apps management service of one environment: each request
// arrives at the operation it names, with a progress handler that sends reports where the request
// has them. Every operation answers the missing-service error (or its empty answer) until a
// subclass implements it.
// Thread rule: thread-safe; operations are called on the queues requests arrive on.
class AFXAppsManagementServer : public AFXRegularManagementServer, public AFXAppsManagementService {
    PF_DECLARE_CLASS(AFXAppsManagementServer)

public:
    static std::string_view interprocessServiceName() { return serviceName; }
    static const pf::Class& serviceIDClass() { return AFXEnvironmentServiceID::staticClass(); }

protected:
    AFXAppsManagementServer() = default;
};
