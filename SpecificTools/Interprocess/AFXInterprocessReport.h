#pragma once

#include "SpecificTools/Model/AFXBaseMutableModelObject.h"

// The base of the progress reports a service sends for a request before answering it. Most
// tiers derive their reports from their response base instead, so report delivery is typed
// by AFXBaseMutableModelObject and the request classes say which classes may arrive.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXInterprocessReport : public AFXBaseMutableModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXInterprocessReport)
};
