#pragma once

#include "Platform/Foundation/UUID.h"
#include "SpecificTools/Interprocess/AFXInterprocessRequest.h"

class AFXRegularInterprocessServerAdaptor;

// The owner of a server adaptor (the services factory): performs the requests that arrive
// and hears of report streams coming and going.
// Thread rule: called on the adaptor's internal queue or the connections' queues.
class AFXRegularInterprocessServerAdaptorDelegate {
public:
    virtual ~AFXRegularInterprocessServerAdaptorDelegate() = default;

    virtual void regularInterprocessServerAdaptorPerformRequest(AFXRegularInterprocessServerAdaptor& adaptor,
                                                                const pf::Ref<AFXInterprocessRequest>& request,
                                                                AFXInterprocessRequest::ReportHandler reportHandler,
                                                                AFXInterprocessRequest::ResponseHandler responseHandler) = 0;
    virtual void didEstablishConnectionOfRegularInterprocessServerAdaptor(AFXRegularInterprocessServerAdaptor& adaptor,
                                                                          const pf::UUID& streamID) = 0;
    virtual void didLooseConnectionOfRegularInterprocessServerAdaptor(AFXRegularInterprocessServerAdaptor& adaptor,
                                                                      const pf::UUID& streamID) = 0;
};
