#pragma once

#include "Platform/Foundation/Error.h"
#include "UIManagement/AFXPresentErrorResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"

// Asks for showing an error to the user: performed as presentError(error, callback) on the
// AFXUIManagementService and answered with AFXPresentErrorResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPresentErrorRequest : public AFXUIManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXPresentErrorRequest)

public:
    static const pf::Class& responseClass() { return AFXPresentErrorResponse::staticClass(); }
    const pf::Ref<pf::Error>& error() const { return error_; }
    void setError(pf::Ref<pf::Error> error) { error_ = std::move(error); }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    pf::Ref<pf::Error> error_;
};
