#include "SpecificTools/Interprocess/AFXServiceID.h"

#include "SpecificTools/Interprocess/AFXGlobalServiceID.h"

KT_DEFINE_REFLECTED_CLASS(AFXServiceID, AFXBaseModelObject, p.property("serviceName", &AFXServiceID::serviceName_);)

pf::Ref<AFXServiceID> AFXServiceID::make(std::string serviceName) {
    auto serviceID = pf::make<AFXServiceID>();
    serviceID->serviceName_ = std::move(serviceName);
    return serviceID;
}

KT_DEFINE_REFLECTED_CLASS(AFXGlobalServiceID, AFXServiceID)

pf::Ref<AFXGlobalServiceID> AFXGlobalServiceID::make(std::string serviceName) {
    auto serviceID = pf::make<AFXGlobalServiceID>();
    serviceID->serviceName_ = std::move(serviceName);
    return serviceID;
}
