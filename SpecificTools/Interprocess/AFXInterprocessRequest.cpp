/*
 * Registers the reflected classes for responses, reports and requests. Only the request has coded
 * properties, and requestingTierName is not among them, so it never leaves the process. The
 * request class is marked abstract. Each constructed request gets a fresh random requestID. Both
 * base operations stop the program through KT_ABSTRACT_METHOD.
 */
#include "SpecificTools/Interprocess/AFXInterprocessRequest.h"

#include "SpecificTools/Interprocess/AFXInterprocessReport.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"

KT_DEFINE_REFLECTED_CLASS(AFXInterprocessResponse, AFXBaseMutableModelObject)
KT_DEFINE_REFLECTED_CLASS(AFXInterprocessReport, AFXBaseMutableModelObject)

KT_DEFINE_REFLECTED_CLASS(AFXInterprocessRequest, AFXBaseMutableModelObject,
                          p.property("serviceID", &AFXInterprocessRequest::serviceID_);
                          p.property("reportStreamID", &AFXInterprocessRequest::reportStreamID_);
                          p.property("reportSessionID", &AFXInterprocessRequest::reportSessionID_);
                          p.property("requestID", &AFXInterprocessRequest::requestID_);
                          p.configureClass([](auto& c) { c.abstract(); });)

AFXInterprocessRequest::AFXInterprocessRequest() : requestID_(pf::UUID::random()) {}

// A concrete request class supplies its own static responseClass. Calling the base one ends the
// program.
const pf::Class& AFXInterprocessRequest::responseClass() { KT_ABSTRACT_METHOD(); }

void AFXInterprocessRequest::performOnService(AFXBaseService&, ReportHandler, ResponseHandler) { KT_ABSTRACT_METHOD(); }
