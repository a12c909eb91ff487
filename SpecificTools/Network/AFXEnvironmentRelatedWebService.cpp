/*
 * Implements the environment request. After checking for the network service, it asks the service
 * for the environment and passes either the environment to the block or the error to onError, on
 * whatever queue the look-up answers.
 */
#include "SpecificTools/Network/AFXEnvironmentRelatedWebService.h"

void AFXEnvironmentRelatedWebService::perform(Block block, FailureBlock onError) const {
    auto service = requireNetworkService(onError);
    if (!service) return;
    service->fetchEnvironmentWithID(environmentID_, [service, block = std::move(block), onError = std::move(onError)](
                                                        const KTValueOrError<pf::Ref<AFXEnvironment>>& result) {
        if (result.hasValue()) {
            block(service, result.value());
        } else {
            onError(result.error());
        }
    });
}
