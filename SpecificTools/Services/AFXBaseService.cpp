/*
 * Holds a service's ID and a weak link to its factory, both set once by initWithServiceID, and
 * reaches the factory's statsd client and analytics tracker through that link. It keeps a
 * connection-loss handler under a mutex and calls it when the connection drops. By default it
 * agrees to termination, and invalidation defers to termination.
 */
#include "SpecificTools/Services/AFXBaseService.h"

#include "SpecificTools/Services/AFXServicesFactory.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"

PF_DEFINE_CLASS(AFXBaseService, pf::Object, c.abstract();)

void AFXBaseService::initWithServiceID(pf::Ref<AFXServiceID> serviceID, std::string_view interprocessServiceName,
                                       const pf::Class& serviceIDClass,
                                       const std::shared_ptr<AFXServicesFactory>& servicesFactory) {
    // Checked first so that serviceID is known to be non-null before the second assertion
    // dereferences it.
    KT_PARAMETER_ASSERT_TEXT(serviceID && serviceID->serviceName() == interprocessServiceName,
                             "[NSObject isEqualObject:serviceID.serviceName toObject:[[self class] interprocessServiceName]]");
    KT_PARAMETER_ASSERT_TEXT(serviceID->objectClass().isSubclassOf(serviceIDClass),
                             "[serviceID isKindOfClass:[[self class] serviceIDClass]]");
    KT_PARAMETER_ASSERT_TEXT(servicesFactory != nullptr, "servicesFactory");
    serviceID_ = std::move(serviceID);
    // Kept as a weak pointer, so a service never keeps its factory alive.
    servicesFactory_ = servicesFactory;
}

pf::Ref<AFXStatsdClient> AFXBaseService::statsdClient() const {
    const auto factory = servicesFactory();
    // Null once the factory has been destroyed, rather than failing.
    return factory ? factory->statsdClient() : nullptr;
}

pf::Ref<AFXAnalyticsTracker> AFXBaseService::analyticsTracker() const {
    const auto factory = servicesFactory();
    return factory ? factory->analyticsTracker() : nullptr;
}

void AFXBaseService::performRequest(const pf::Ref<AFXInterprocessRequest>&, AFXInterprocessRequest::ReportHandler,
                                    AFXInterprocessRequest::ResponseHandler) {
    KT_ABSTRACT_METHOD();
}

void AFXBaseService::didLooseInterprocessConnection(const pf::UUID&) {
    std::function<void()> handler;
    {
        std::lock_guard lock(connectionLossMutex_);
        // The handler is copied under the lock and called after it is released, so the handler may
        // call setConnectionLossHandler itself without deadlocking on connectionLossMutex_.
        handler = connectionLossHandler_;
    }
    if (handler) handler();
}

void AFXBaseService::setConnectionLossHandler(std::function<void()> handler) {
    std::lock_guard lock(connectionLossMutex_);
    connectionLossHandler_ = std::move(handler);
}

void AFXBaseService::prepareForTermination(std::function<void(bool)> callback) { callback(true); }

// An override of prepareForTermination therefore also decides invalidation unless this method is
// overridden too.
void AFXBaseService::prepareForInvalidation(std::function<void(bool)> callback) { prepareForTermination(std::move(callback)); }
