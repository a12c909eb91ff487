#pragma once

#include <optional>

#include "Platform/Foundation/UUID.h"
#include "SpecificTools/Services/AFXActivity.h"

// Activities: periods of work during which the desktop client keeps its services up. A
// client starts and stops them (startActivity / stopActivity); the service ties each to the
// report stream that carried its start (the ...ReportStreamID operations), so an activity
// ends with its stream. Each side implements its own pair; the other pair is unreachable.
// Thread rule: implementations are thread-safe.
class AFXActivityManagementService {
public:
    virtual ~AFXActivityManagementService() = default;

    virtual void startActivity(const pf::Ref<AFXActivity>& activity) = 0;
    virtual void stopActivity(const pf::Ref<AFXActivity>& activity) = 0;
    virtual void startActivityReportStreamID(const pf::Ref<AFXActivity>& activity,
                                             const std::optional<pf::UUID>& reportStreamID) = 0;
    virtual void stopActivityReportStreamID(const pf::Ref<AFXActivity>& activity,
                                            const std::optional<pf::UUID>& reportStreamID) = 0;
};
