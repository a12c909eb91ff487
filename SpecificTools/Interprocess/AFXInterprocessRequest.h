#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/UUID.h"
#include "SpecificTools/Interprocess/AFXInterprocessResponse.h"
#include "SpecificTools/Interprocess/AFXServiceID.h"
#include "SpecificTools/Model/AFXBaseMutableModelObject.h"
#include "Toolkit/Helpers/ValueOrError/KTValueOrError.h"

class AFXBaseService;

// One exchange with a management service. The service answers each request exactly once
// with a response or an error, and may send reports (progress) for it before that.
//
// Coded: "serviceID", "reportStreamID", "reportSessionID" and "requestID" — an identity
// made with the request, by which a service recognises a request sent to it twice (a resend
// after a broken connection) and answers it without running it again. requestingTierName
// is not coded and never leaves the process.
//
// Each concrete class names its response class and, when it reports, its report class
// (static responseClass()/reportClass(), used through AFXRequestClassInfo), and overrides
// performOnService to call one operation of its tier's service.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXInterprocessRequest : public AFXBaseMutableModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXInterprocessRequest)

public:
    using ReportHandler = std::function<void(const pf::Ref<AFXBaseMutableModelObject>& report)>;
    using Result = KTValueOrError<pf::Ref<AFXInterprocessResponse>>;
    using ResponseHandler = std::function<void(const Result& result)>;

    // Abstract in the base: stop the program.
    static const pf::Class& responseClass();
    static const pf::Class* reportClass() { return nullptr; }

    const std::optional<std::string>& requestingTierName() const { return requestingTierName_; }
    void setRequestingTierName(std::optional<std::string> name) { requestingTierName_ = std::move(name); }
    const pf::Ref<AFXServiceID>& serviceID() const { return serviceID_; }
    void setServiceID(pf::Ref<AFXServiceID> serviceID) { serviceID_ = std::move(serviceID); }
    const std::optional<pf::UUID>& reportStreamID() const { return reportStreamID_; }
    void setReportStreamID(std::optional<pf::UUID> streamID) { reportStreamID_ = std::move(streamID); }
    const std::optional<pf::UUID>& reportSessionID() const { return reportSessionID_; }
    void setReportSessionID(std::optional<pf::UUID> sessionID) { reportSessionID_ = std::move(sessionID); }
    const std::optional<pf::UUID>& requestID() const { return requestID_; }

    // Runs in the serving process: calls the tier service's operation with the request's
    // fields and answers `responseHandler` exactly once. Abstract in the base and the tier
    // bases. A request that sends no reports gets no report handler.
    virtual void performOnService(AFXBaseService& service, ReportHandler reportHandler, ResponseHandler responseHandler);

protected:
    AFXInterprocessRequest();

    pf::Ref<AFXServiceID> serviceID_;  // a tier's base narrows the kind it decodes as

private:
    std::optional<std::string> requestingTierName_;
    std::optional<pf::UUID> reportStreamID_;
    std::optional<pf::UUID> reportSessionID_;
    std::optional<pf::UUID> requestID_;
};
