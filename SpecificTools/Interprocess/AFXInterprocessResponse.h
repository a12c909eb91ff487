#pragma once

#include "SpecificTools/Model/AFXBaseMutableModelObject.h"

// The base of every answer a management service gives to a request. It carries nothing of
// its own; the concrete responses add their fields.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXInterprocessResponse : public AFXBaseMutableModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXInterprocessResponse)
};
