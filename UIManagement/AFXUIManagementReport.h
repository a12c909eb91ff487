#pragma once

#include "UIManagement/AFXUIManagementResponse.h"

// The base of the uI management service's reports.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXUIManagementReport : public AFXUIManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXUIManagementReport)
};
