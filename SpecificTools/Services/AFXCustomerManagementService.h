#pragma once

#include <cstdint>
#include <string>

#include "SpecificTools/Customer/AFXCustomer.h"
#include "SpecificTools/Customer/AFXCustomerID.h"
#include "SpecificTools/Services/AFXManagementOperations.h"

class AFXRunningApplication;

// The part of the system management service that concerns customers: the signed-in one,
// customers by ID and access tokens to their web cabinet. fetchCustomerWithID has the
// signature of AFXEnvironmentAndCustomerFetching's, so one implementation serves both.
// Thread rule: implementations are thread-safe and call back on any queue.
class AFXCustomerManagementService {
public:
    virtual ~AFXCustomerManagementService() = default;

    virtual void fetchCurrentCustomerUpdated(
        bool isUpdated, bool canDestroyInvalidCustomer,
        const pf::Ref<AFXRunningApplication>& runningApplication, std::int64_t presentationStyle,
        AFXResultCallback<pf::Ref<AFXCustomer>> callback) = 0;
    virtual void fetchCustomerWithID(const pf::Ref<AFXCustomerID>& customerID, bool isUpdated,
                                     AFXResultCallback<pf::Ref<AFXCustomer>> callback) = 0;
    virtual void fetchCustomerCabinetAccessToken(const pf::Ref<AFXCustomer>& customer,
                                                 double timeoutInterval,
                                                 AFXResultCallback<std::string> callback) = 0;
};
