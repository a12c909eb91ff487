#pragma once

#include <string>

#include "SpecificTools/Customer/AFXCustomer.h"
#include "SpecificTools/Environment/AFXEnvironmentID.h"
#include "SystemManagement/AFXSaveAPNSDeviceTokenResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"

// Asks for a push-notification device token to keep for a customer: performed as
// saveAPNSDeviceToken(deviceToken, customer, environmentID, callback) on the
// AFXSystemManagementService and answered with AFXSaveAPNSDeviceTokenResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXSaveAPNSDeviceTokenRequest : public AFXSystemManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXSaveAPNSDeviceTokenRequest)

public:
    static const pf::Class& responseClass() {
        return AFXSaveAPNSDeviceTokenResponse::staticClass();
    }
    const std::string& deviceToken() const { return deviceToken_; }
    void setDeviceToken(std::string deviceToken) { deviceToken_ = std::move(deviceToken); }
    const pf::Ref<AFXCustomer>& customer() const { return customer_; }
    void setCustomer(pf::Ref<AFXCustomer> customer) { customer_ = std::move(customer); }
    const pf::Ref<AFXEnvironmentID>& environmentID() const { return environmentID_; }
    void setEnvironmentID(pf::Ref<AFXEnvironmentID> environmentID) {
        environmentID_ = std::move(environmentID);
    }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    std::string deviceToken_;
    pf::Ref<AFXCustomer> customer_;
    pf::Ref<AFXEnvironmentID> environmentID_;
};
