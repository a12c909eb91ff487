#pragma once

#include <cstdint>

#include "SpecificTools/Catalogue/AFXRunningApplication.h"
#include "SystemManagement/AFXFetchCurrentCustomerResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"

// Asks for the signed-in customer: performed as fetchCurrentCustomerUpdated(isUpdated,
// canDestroyInvalidCustomer, runningApplication, presentationStyle, callback) on the
// AFXSystemManagementService and answered with AFXFetchCurrentCustomerResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchCurrentCustomerRequest : public AFXSystemManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchCurrentCustomerRequest)

public:
    static const pf::Class& responseClass() {
        return AFXFetchCurrentCustomerResponse::staticClass();
    }
    bool isUpdated() const { return isUpdated_; }
    void setIsUpdated(bool isUpdated) { isUpdated_ = isUpdated; }
    bool canDestroyInvalidCustomer() const { return canDestroyInvalidCustomer_; }
    void setCanDestroyInvalidCustomer(bool canDestroyInvalidCustomer) {
        canDestroyInvalidCustomer_ = canDestroyInvalidCustomer;
    }
    const pf::Ref<AFXRunningApplication>& runningApplication() const { return runningApplication_; }
    void setRunningApplication(pf::Ref<AFXRunningApplication> runningApplication) {
        runningApplication_ = std::move(runningApplication);
    }
    std::int64_t presentationStyle() const { return presentationStyle_; }
    void setPresentationStyle(std::int64_t presentationStyle) {
        presentationStyle_ = presentationStyle;
    }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    bool isUpdated_ = false;
    bool canDestroyInvalidCustomer_ = false;
    pf::Ref<AFXRunningApplication> runningApplication_;
    std::int64_t presentationStyle_ = 0;
};
