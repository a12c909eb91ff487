/*
 * Implements the global requests. perform hands the network service to the block at once on the
 * calling thread. performForEnvironmentID first looks up the named environment, then routes its
 * value to the block or its error to onError.
 */
#include "SpecificTools/Network/AFXGlobalWebService.h"

void AFXGlobalWebService::perform(const Block& block, const FailureBlock& onError) const {
    if (auto service = requireNetworkService(onError)) block(service);
}

void AFXGlobalWebService::performForEnvironmentID(const pf::Ref<AFXEnvironmentID>& environmentID, EnvironmentBlock block,
                                                  FailureBlock onError) const {
    auto service = requireNetworkService(onError);
    if (!service) return;
    service->fetchEnvironmentWithID(environmentID, [service, block = std::move(block), onError = std::move(onError)](
                                                       const KTValueOrError<pf::Ref<AFXEnvironment>>& result) {
        if (result.hasValue()) {
            block(service, result.value());
        } else {
            onError(result.error());
        }
    });
}
