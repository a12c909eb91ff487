/*
 * Builds the agent's hosted services. A single services factory is made for the five server
 * classes; then, for each class in turn, the factory is asked for that class's interprocess
 * adaptor, and the adaptor's listener is wrapped in an AFXAgentListenerService that also keeps the
 * factory. Each asynchronous fetch is made blocking with a semaphore, so make() returns only after
 * every adaptor has answered. The first class whose adaptor is missing or not a regular server
 * adaptor ends the whole call with an empty vector and the error.
 */
#include "DesktopClient/Services/AFXAgentManagementServices.h"

#include "DesktopClient/AFXAgentListenerService.h"
#include "DesktopClient/Services/AFXAgentAppsManagementServer.h"
#include "DesktopClient/Services/AFXAgentRecommendationsServer.h"
#include "DesktopClient/Services/AFXAgentRemoteConfigurationServer.h"
#include "DesktopClient/Services/AFXAgentSystemManagementServer.h"
#include "DesktopClient/Services/AFXAgentUIManagementServer.h"
#include "Platform/Dispatch/DispatchSemaphore.h"
#include "SpecificTools/Interprocess/AFXRegularInterprocessServerAdaptor.h"

std::vector<AFXServiceClass> AFXAgentManagementServices::serviceClasses() {
    return {AFXRegularManagementServer::serviceClass<AFXAgentSystemManagementServer>(),
            AFXRegularManagementServer::serviceClass<AFXAgentAppsManagementServer>(),
            AFXRegularManagementServer::serviceClass<AFXAgentUIManagementServer>(),
            AFXRegularManagementServer::serviceClass<AFXAgentRecommendationsServer>(),
            AFXRegularManagementServer::serviceClass<AFXAgentRemoteConfigurationServer>()};
}

std::vector<std::unique_ptr<AFXAgentHostedService>> AFXAgentManagementServices::make(pf::Ref<pf::Error>* error,
                                                                                     AFXServicesFactoryOptions options) {
    const auto classes = serviceClasses();
    const auto factory = AFXServicesFactory::make(classes, kTierName, {}, options);
    std::vector<std::unique_ptr<AFXAgentHostedService>> services;
    for (const AFXServiceClass& serviceClass : classes) {
        // The value starts as a cancellation, so it holds an answer even before the callback
        // replaces it.
        KTValueOrError<pf::Ref<AFXInterprocessAdaptor>> adaptor = afx_cancel();
        pf::DispatchSemaphore found(0);
        // The callback captures these locals by reference; the wait below keeps them alive until
        // it has run and signalled.
        factory->fetchInterprocessAdaptorForServiceNamed(serviceClass.interprocessServiceName, [&](const auto& result) {
            adaptor = result;
            found.signal();
        });
        found.wait();
        const auto server = std::dynamic_pointer_cast<AFXRegularInterprocessServerAdaptor>(adaptor.value());
        if (!server) {
            // An adaptor of another type leaves a value but no server, so a missing-object error
            // is made; otherwise the fetch's own error is passed on.
            if (error) *error = adaptor.hasValue() ? afx_makeErrorOfMissingObjectOfKind("server adaptor") : adaptor.error();
            return {};
        }
        // Every hosted service holds the factory, so the factory lives as long as any of them.
        services.push_back(std::make_unique<AFXAgentListenerService>(server->listener(), factory));
    }
    return services;
}
