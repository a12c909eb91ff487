#pragma once

#include "SpecificTools/Interprocess/AFXInterprocessReport.h"

// The base of the system management service's reports.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXSystemManagementReport : public AFXInterprocessReport {
    KT_DECLARE_REFLECTED_CLASS(AFXSystemManagementReport)
};
