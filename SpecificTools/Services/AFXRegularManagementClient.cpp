#include "SpecificTools/Services/AFXRegularManagementClient.h"

PF_DEFINE_CLASS(AFXRegularManagementClient, AFXBaseService, c.abstract();)

void AFXRegularManagementClient::initWithServiceID(pf::Ref<AFXServiceID> serviceID, const AFXServiceClass& serviceClass,
                                                   const std::shared_ptr<AFXServicesFactory>& servicesFactory,
                                                   pf::Ref<AFXRegularInterprocessClientAdaptor> interprocessAdaptor) {
    // Checked before the base initialisation so a missing adaptor is reported before any state is
    // set.
    KT_PARAMETER_ASSERT_TEXT(interprocessAdaptor != nullptr, "interprocessAdaptor");
    AFXBaseService::initWithServiceID(std::move(serviceID), serviceClass.interprocessServiceName, *serviceClass.serviceIDClass,
                                      servicesFactory);
    interprocessAdaptor_ = std::move(interprocessAdaptor);
}

bool AFXRegularManagementClient::prepareRequest(AFXInterprocessRequest& request, const pf::Class& requestClass) {
    const auto factory = servicesFactory();
    // With the factory gone there is no tier name, so the request is left unstamped and the caller
    // gets false.
    if (!factory) {
        KT_LOG_ERROR("Did fail to make request of class %@ for %@ because services factory does not exist any more",
                     requestClass.name(), pf::Value(serviceID()));
        return false;
    }
    bool known = false;
    // A linear scan comparing class addresses: a request class counts as known only if it is the
    // very object listed, not a subclass.
    for (const AFXRequestClassInfo& info : clientRequestClasses()) known = known || info.requestClass == &requestClass;
    KT_ASSERT(known, "[self.class.requestClasses containsObject:requestClass]");
    request.setRequestingTierName(factory->tierName());
    request.setServiceID(serviceID());
    return true;
}

void AFXRegularManagementClient::performRequest(const pf::Ref<AFXInterprocessRequest>& request,
                                                AFXInterprocessRequest::ReportHandler reportHandler,
                                                AFXInterprocessRequest::ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(request && request->requestingTierName(), "request.requestingTierName");
    KT_PARAMETER_ASSERT_TEXT(request->serviceID() != nullptr, "request.serviceID");
    // Both handlers are moved into the adaptor, which from here on decides when and on which queue
    // they are called.
    interprocessAdaptor_->performRequest(request, std::move(reportHandler), std::move(responseHandler));
}
