#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/Foundation/Object.h"
#include "SpecificTools/Interprocess/AFXInterprocessRequest.h"
#include "SpecificTools/Interprocess/AFXServiceID.h"

class AFXAnalyticsTracker;
class AFXServicesFactory;
class AFXStatsdClient;

// The base of every service object a services factory makes: it knows its service ID and
// its factory (weakly; the factory owns its services). A class of services is described to
// the factory by an AFXServiceClass (its service name, the kind of service ID it serves and
// how its objects and adaptors are made).
// Thread rule: thread-safe; the factory calls the connection events from its queues.
class AFXBaseService : public pf::Object {
    PF_DECLARE_CLASS(AFXBaseService)

public:
    const pf::Ref<AFXServiceID>& serviceID() const { return serviceID_; }
    std::shared_ptr<AFXServicesFactory> servicesFactory() const { return servicesFactory_.lock(); }
    // The factory's, or null once it is gone.
    pf::Ref<AFXStatsdClient> statsdClient() const;
    pf::Ref<AFXAnalyticsTracker> analyticsTracker() const;

    virtual void performRequest(const pf::Ref<AFXInterprocessRequest>& request,
                                AFXInterprocessRequest::ReportHandler reportHandler,
                                AFXInterprocessRequest::ResponseHandler responseHandler);
    // Whether the service's process may quit: yes unless a subclass says otherwise.
    virtual void prepareForTermination(std::function<void(bool agreed)> callback);
    // Asks prepareForTermination and passes the answer on.
    virtual void prepareForInvalidation(std::function<void(bool agreed)> callback);
    virtual void didEstablishInterprocessConnection(const pf::UUID&) {}
    // Calls the connection-loss handler.
    virtual void didLooseInterprocessConnection(const pf::UUID& streamID);
    // Called, on the factory's queue, each time the connection to the service's process is
    // lost (the process ended, or the connection dropped). Requests made afterwards connect
    // again, which starts a service that runs on demand anew.
    void setConnectionLossHandler(std::function<void()> handler);

protected:
    AFXBaseService() = default;
    // The ID must name the class's service and be of its kind; the factory is required.
    void initWithServiceID(pf::Ref<AFXServiceID> serviceID, std::string_view interprocessServiceName,
                           const pf::Class& serviceIDClass, const std::shared_ptr<AFXServicesFactory>& servicesFactory);

private:
    pf::Ref<AFXServiceID> serviceID_;
    std::weak_ptr<AFXServicesFactory> servicesFactory_;
    std::mutex connectionLossMutex_;
    std::function<void()> connectionLossHandler_;  // connectionLossMutex_
};
