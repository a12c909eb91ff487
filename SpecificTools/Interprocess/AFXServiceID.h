#pragma once

#include <string>

#include "SpecificTools/Model/AFXBaseModelObject.h"

// Names one instance of a management service: its service name plus, in the kinds, the
// environment or customer it serves. Service IDs are the services factory's dictionary keys,
// so equality and hash follow the reflected values and the kind: a global and an
// environment service ID of the same name differ.
// Thread rule: immutable once made; shared freely between threads.
class AFXServiceID : public AFXBaseModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXServiceID)

public:
    static pf::Ref<AFXServiceID> make(std::string serviceName);
    const std::string& serviceName() const { return serviceName_; }

protected:
    AFXServiceID() = default;
    std::string serviceName_;
};
