#pragma once

#include <memory>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Object.h"
#include "SpecificTools/Network/AFXEnvironmentAndCustomerFetching.h"

// The framework's HTTP service. It answers the environment and customer look-ups of the
// web-service wrappers by asking its services factory, which it holds weakly (the factory
// owns it); without a factory a look-up fails with the missing-service error. (Resource
// downloads with their scheduler come on top of this.)
// Thread rule: thread-safe; callbacks run where the factory answers. Its own state lives
// on the serial queue "com.brevik.com.quorix.network-service.queue.internal-queue".
class AFXNetworkService : public pf::Object {
    PF_DECLARE_CLASS(AFXNetworkService)

public:
    static pf::Ref<AFXNetworkService> make(std::weak_ptr<AFXEnvironmentAndCustomerFetching> servicesFactory);

    std::shared_ptr<AFXEnvironmentAndCustomerFetching> servicesFactory() const { return servicesFactory_.lock(); }
    const pf::DispatchQueueRef& internalQueue() const { return internalQueue_; }

    void fetchEnvironmentWithID(const pf::Ref<AFXEnvironmentID>& environmentID,
                                AFXEnvironmentAndCustomerFetching::EnvironmentCallback callback) const;
    void fetchCustomerWithID(const pf::Ref<AFXCustomerID>& customerID,
                             AFXEnvironmentAndCustomerFetching::CustomerCallback callback) const;

private:
    AFXNetworkService() = default;
    std::weak_ptr<AFXEnvironmentAndCustomerFetching> servicesFactory_;
    pf::DispatchQueueRef internalQueue_;
};
