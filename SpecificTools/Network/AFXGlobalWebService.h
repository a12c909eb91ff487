#pragma once

#include "SpecificTools/Network/AFXWebService.h"

// A request that needs no environment of its own, or names one.
// Thread rule: see AFXWebService.
class AFXGlobalWebService : public AFXWebService {
public:
    using Block = std::function<void(const pf::Ref<AFXNetworkService>&)>;
    using EnvironmentBlock = std::function<void(const pf::Ref<AFXNetworkService>&, const pf::Ref<AFXEnvironment>&)>;

    explicit AFXGlobalWebService(std::weak_ptr<AFXNetworkService> networkService) : AFXWebService(std::move(networkService)) {}

    void perform(const Block& block, const FailureBlock& onError) const;
    void performForEnvironmentID(const pf::Ref<AFXEnvironmentID>& environmentID, EnvironmentBlock block,
                                 FailureBlock onError) const;
};
