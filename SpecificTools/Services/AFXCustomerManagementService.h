#pragma once

#include <cstdint>
#include <string>

#include "SpecificTools/Customer/AFXCustomer.h"
#include "SpecificTools/Customer/AFXCustomerID.h"
#include "SpecificTools/Interprocess/AFXServiceNames.h"
#include "SpecificTools/Services/AFXManagementOperations.h"

class AFXRunningApplication;

// The part of the system management service that concerns customers: the signed-in one,
// customers by ID and access tokens to their web cabinet. fetchCustomerWithID has the
// signature of AFXEnvironmentAndCustomerFetching's, so one implementation serves both.
// Each operation answers the missing-service error until the serving object implements it.
// Thread rule: implementations are thread-safe and call back on any queue.
class AFXCustomerManagementService {
public:
    virtual ~AFXCustomerManagementService() = default;

    virtual void fetchCurrentCustomerUpdated(
        bool /*isUpdated*/, bool /*canDestroyInvalidCustomer*/,
        const pf::Ref<AFXRunningApplication>& /*runningApplication*/,
        std::int64_t /*presentationStyle*/, AFXResultCallback<pf::Ref<AFXCustomer>> callback) {
        afx::management::answerUnsupported(AFXSystemManagementServiceName, __func__, callback);
    }
    virtual void fetchCustomerWithID(const pf::Ref<AFXCustomerID>& /*customerID*/,
                                     bool /*isUpdated*/,
                                     AFXResultCallback<pf::Ref<AFXCustomer>> callback) {
        afx::management::answerUnsupported(AFXSystemManagementServiceName, __func__, callback);
    }
    virtual void fetchCustomerCabinetAccessToken(const pf::Ref<AFXCustomer>& /*customer*/,
                                                 double /*timeoutInterval*/,
                                                 AFXResultCallback<std::string> callback) {
        afx::management::answerUnsupported(AFXSystemManagementServiceName, __func__, callback);
    }
};
