#pragma once

#include "SpecificTools/Network/AFXWebService.h"

// A request within one environment: the block gets the environment, fetched first.
// Thread rule: see AFXWebService.
class AFXEnvironmentRelatedWebService : public AFXWebService {
public:
    using Block = std::function<void(const pf::Ref<AFXNetworkService>&, const pf::Ref<AFXEnvironment>&)>;

    AFXEnvironmentRelatedWebService(pf::Ref<AFXEnvironmentID> environmentID, std::weak_ptr<AFXNetworkService> networkService)
        : AFXWebService(std::move(networkService)), environmentID_(std::move(environmentID)) {}

    const pf::Ref<AFXEnvironmentID>& environmentID() const { return environmentID_; }
    void perform(Block block, FailureBlock onError) const;

private:
    pf::Ref<AFXEnvironmentID> environmentID_;
};
