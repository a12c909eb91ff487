#pragma once

#include <functional>

#include "Platform/Foundation/UUID.h"

class AFXRegularInterprocessClientAdaptor;

// The owner of client adaptors (the services factory): told when an adaptor's connection
// and report stream come and go, and asked about system integrity and termination.
// Thread rule: called on the adaptor's internal queue or the proactor's invocation queue.
class AFXRegularInterprocessClientAdaptorDelegate {
public:
    virtual ~AFXRegularInterprocessClientAdaptorDelegate() = default;

    virtual void regularInterprocessClientAdaptorHandleSystemIntegrityViolation(
        AFXRegularInterprocessClientAdaptor& adaptor, std::function<void(bool restored)> callback) = 0;
    virtual void didEstablishConnectionOfRegularInterprocessClientAdaptor(AFXRegularInterprocessClientAdaptor& adaptor,
                                                                          const pf::UUID& streamID) = 0;
    virtual void didLooseConnectionOfRegularInterprocessClientAdaptor(AFXRegularInterprocessClientAdaptor& adaptor,
                                                                      const pf::UUID& streamID) = 0;
    virtual void regularInterprocessClientAdaptorPrepareForTermination(AFXRegularInterprocessClientAdaptor& adaptor,
                                                                       std::function<void(bool agreed)> callback) = 0;
};
