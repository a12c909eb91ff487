#pragma once

#include <functional>

#include "Platform/Foundation/Error.h"
#include "SpecificTools/Network/AFXNetworkService.h"

// The base of the web-service wrappers: each hands a block the network service together
// with what a request to the store needs (the environment, the customer), fetched first.
// When the network service is gone the failure block hears the missing-service error at
// once. Made only through its kinds.
// Thread rule: immutable after creation; blocks run where the look-ups answer.
class AFXWebService {
public:
    using FailureBlock = std::function<void(const pf::Ref<pf::Error>&)>;

    virtual ~AFXWebService() = default;
    std::shared_ptr<AFXNetworkService> networkService() const { return networkService_.lock(); }

protected:
    explicit AFXWebService(std::weak_ptr<AFXNetworkService> networkService) : networkService_(std::move(networkService)) {}
    // The network service, or null after telling `onError` that it is missing.
    pf::Ref<AFXNetworkService> requireNetworkService(const FailureBlock& onError) const;

private:
    std::weak_ptr<AFXNetworkService> networkService_;
};
