#pragma once

#include <functional>

#include "SpecificTools/Customer/AFXCustomer.h"
#include "SpecificTools/Environment/AFXEnvironment.h"

class AFXBaseService;
class AFXServicesFactory;

// The owner of a services factory (the installation manager, say): tells it the current
// environment and customer, and may decide about restoring the desktop client and prepare
// each new service. The optional operations answer false from their `implements…` check
// by default, and the factory then does without them.
// Thread rule: called from the factory's queues and the proactor's invocation queue.
class AFXServicesFactoryDelegate {
public:
    virtual ~AFXServicesFactoryDelegate() = default;

    virtual void servicesFactoryFetchCurrentEnvironment(AFXServicesFactory& factory,
                                                        std::function<void(const pf::Ref<AFXEnvironment>&)> callback) = 0;
    virtual void servicesFactoryFetchCurrentCustomer(AFXServicesFactory& factory,
                                                     std::function<void(const pf::Ref<AFXCustomer>&)> callback) = 0;

    virtual bool implementsHandleSystemIntegrityViolation() const { return false; }
    virtual void servicesFactoryHandleSystemIntegrityViolation(AFXServicesFactory&, std::function<void(bool restored)> callback) {
        callback(false);
    }
    virtual bool implementsPrepareManagementService() const { return false; }
    virtual void servicesFactoryPrepareManagementService(AFXServicesFactory&, const pf::Ref<AFXBaseService>&,
                                                         std::function<void()> callback) {
        callback();
    }
};
