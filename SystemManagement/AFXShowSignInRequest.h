#pragma once

#include <cstdint>

#include "SystemManagement/AFXShowSignInResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"

// Asks for showing the sign-in window: performed as
// showSignInWithPresentationStyle(presentationStyle, callback) on the AFXSystemManagementService
// and answered with AFXShowSignInResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXShowSignInRequest : public AFXSystemManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXShowSignInRequest)

public:
    static const pf::Class& responseClass() { return AFXShowSignInResponse::staticClass(); }
    std::int64_t presentationStyle() const { return presentationStyle_; }
    void setPresentationStyle(std::int64_t presentationStyle) {
        presentationStyle_ = presentationStyle;
    }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    std::int64_t presentationStyle_ = 0;
};
