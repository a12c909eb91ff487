/*
 * Initialises server objects with their service ID, the registered class's name and ID class, the
 * factory and their adaptor. It then lets each incoming request run itself on the object.
 */
#include "SpecificTools/Services/AFXRegularManagementServer.h"

#include "Toolkit/FoundationExtensions/KTAssert.h"

PF_DEFINE_CLASS(AFXRegularManagementServer, AFXBaseService, c.abstract();)

void AFXRegularManagementServer::initWithServiceID(pf::Ref<AFXServiceID> serviceID, const AFXServiceClass& serviceClass,
                                                   pf::Ref<AFXRegularInterprocessServerAdaptor> interprocessAdaptor,
                                                   const std::shared_ptr<AFXServicesFactory>& servicesFactory) {
    // The adaptor is checked before any base state is set.
    KT_PARAMETER_ASSERT_TEXT(interprocessAdaptor != nullptr, "interprocessAdaptor");
    // The name and the ID class come from the description that serviceClass registered.
    AFXBaseService::initWithServiceID(std::move(serviceID), serviceClass.interprocessServiceName, *serviceClass.serviceIDClass,
                                      servicesFactory);
    interprocessAdaptor_ = std::move(interprocessAdaptor);
}

void AFXRegularManagementServer::performRequest(const pf::Ref<AFXInterprocessRequest>& request,
                                                AFXInterprocessRequest::ReportHandler reportHandler,
                                                AFXInterprocessRequest::ResponseHandler responseHandler) {
    // The request chooses and calls its operation on this object; both handlers pass to it
    // unchanged.
    request->performOnService(*this, std::move(reportHandler), std::move(responseHandler));
}
