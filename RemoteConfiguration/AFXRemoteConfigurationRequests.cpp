// The remote configuration catalogue: its messages, how each request is performed on the service,
// and the
// list of request classes both sides build their interfaces from.
#include "RemoteConfiguration/AFXFetchRemoteConfigurationRequest.h"
#include "RemoteConfiguration/AFXFetchRemoteConfigurationResponse.h"
#include "RemoteConfiguration/AFXRemoteConfigurationService.h"
#include "SpecificTools/Services/AFXManagementOperations.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"

using namespace afx::management;

KT_DEFINE_REFLECTED_CLASS(AFXFetchRemoteConfigurationResponse, AFXRemoteConfigurationResponse,
                          p.property("remoteConfiguration",
                                     &AFXFetchRemoteConfigurationResponse::remoteConfiguration_);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchRemoteConfigurationRequest, AFXRemoteConfigurationRequest)

const AFXRequestClasses& AFXRemoteConfigurationService::requestClasses() {
    static const AFXRequestClasses classes{
        AFXRequestClassInfo::of<AFXFetchRemoteConfigurationRequest>(),
    };
    return classes;
}

void AFXFetchRemoteConfigurationRequest::performOnService(AFXBaseService& service,
                                                          ReportHandler reportHandler,
                                                          ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXRemoteConfigurationService>(service, *this, responseHandler);
    if (!target)
        return;
    target->fetchRemoteConfigurationWithCallback(
        answerValue<AFXFetchRemoteConfigurationResponse, pf::Ref<AFXRemoteConfiguration>>(
            std::move(responseHandler), [](AFXFetchRemoteConfigurationResponse& response,
                                           const pf::Ref<AFXRemoteConfiguration>& value) {
                response.setRemoteConfiguration(value);
            }));
}
