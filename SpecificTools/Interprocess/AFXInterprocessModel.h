#pragma once

#include <string_view>

#include "Platform/IPC/Interface.h"
#include "SpecificTools/Interprocess/AFXRequestClassInfo.h"

// The two remote interfaces of the messaging layer, built by both sides from the same
// request classes of one service, so that nothing outside them can be sent or received.
//
// The service's interface (exported by its listener):
//   establishReportingStreamWithTierNamed:endpoint:callback:  (tier name, the client's report
//       listener endpoint) → a KTValueOrError holding the new stream's UUID
//   performInterprocessRequest:responseHandler:  (exactly the request classes; required)
//       → a KTValueOrError holding a response of one of the requests' response classes, the
//         number of reports sent for the request, and the stream they went to (nil when none)
// The client's report-stream interface (exported on its anonymous listener):
//   deliverReport:reportSessionIDs:  (a report of one of the requests' report classes, the
//       session UUIDs it is for)
//   prepareForTerminationWithCallback:  → a boolean: whether the service may quit
namespace AFXInterprocessMethod {
inline constexpr std::string_view kEstablishReportingStream = "establishReportingStreamWithTierNamed:endpoint:callback:";
inline constexpr std::string_view kPerformRequest = "performInterprocessRequest:responseHandler:";
inline constexpr std::string_view kDeliverReport = "deliverReport:reportSessionIDs:";
inline constexpr std::string_view kPrepareForTermination = "prepareForTerminationWithCallback:";
}  // namespace AFXInterprocessMethod

pf::Interface AFXInterprocessInterfaceWithRequestClasses(const AFXRequestClasses& requestClasses);
pf::Interface AFXReportsStreamInterfaceWithRequestClasses(const AFXRequestClasses& requestClasses);
