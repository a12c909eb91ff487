#pragma once

#include "Platform/Foundation/Error.h"
#include "SystemManagement/AFXPresentErrorSystemManagementResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"

// Asks for showing an error to the user: performed as presentError(error, callback) on the
// AFXSystemManagementService and answered with AFXPresentErrorSystemManagementResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPresentErrorSystemManagementRequest : public AFXSystemManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXPresentErrorSystemManagementRequest)

public:
    static const pf::Class& responseClass() {
        return AFXPresentErrorSystemManagementResponse::staticClass();
    }
    const pf::Ref<pf::Error>& error() const { return error_; }
    void setError(pf::Ref<pf::Error> error) { error_ = std::move(error); }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    pf::Ref<pf::Error> error_;
};
