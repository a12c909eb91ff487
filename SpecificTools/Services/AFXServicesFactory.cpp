/*
 * Keeps one process's management services. It registers service classes by interprocess name,
 * makes one interprocess adaptor per class at start, and makes or reuses a service object per
 * service ID. Fetches go through a proactor group keyed by the ID, whose handler runs
 * findOrMakeService on the internal queue. That queue holds services_, the current environment and
 * customer, and the restoration counter. Startup pokes the global services, then sets the fetched
 * environment, then the customer; announcements and adaptor callbacks later feed the same queue.
 * System-integrity violations share one proactor action, answered by the delegate or by opening
 * the desktop client and waiting for its announcement.
 */
#include "SpecificTools/Services/AFXServicesFactory.h"

#include "Platform/IPC/DistributedNotificationCenter.h"
#include "Platform/Registry/ApplicationRegistry.h"
#include "Platform/Registry/Workspace.h"
#include "Platform/System/Bundle.h"
#include "SpecificTools/AFXUserDefaults.h"
#include "SpecificTools/Analytics/AFXAnalyticsTracker.h"
#include "SpecificTools/Analytics/AFXStatsdClient.h"
#include "SpecificTools/Customer/AFXCustomerSecureSerialization.h"
#include "SpecificTools/Environment/AFXSecureSerialization.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "SpecificTools/Interprocess/AFXCustomerServiceID.h"
#include "SpecificTools/Interprocess/AFXEnvironmentServiceID.h"
#include "SpecificTools/Interprocess/AFXGlobalServiceID.h"
#include "SpecificTools/Interprocess/AFXRegularInterprocessClientAdaptor.h"
#include "SpecificTools/Interprocess/AFXRegularInterprocessServerAdaptor.h"
#include "SpecificTools/Interprocess/AFXServiceNames.h"
#include "SpecificTools/Network/AFXNetworkService.h"
#include "SpecificTools/Services/AFXCustomerBasedService.h"
#include "SpecificTools/Services/AFXCustomerDependentService.h"
#include "SpecificTools/Services/AFXEnvironmentBasedService.h"
#include "SpecificTools/Services/AFXActivityManagementService.h"
#include "SpecificTools/Services/AFXCustomerManagementService.h"
#include "SpecificTools/Services/AFXGlobalManagementService.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"
#include "Toolkit/FoundationExtensions/KTLog.h"
#include "Toolkit/Helpers/Proactor/KTProactorAction.h"
#include "Toolkit/Helpers/Proactor/KTProactorGroup.h"
#include "Toolkit/Helpers/Proactor/KTProactorResult.h"
#include "Toolkit/Helpers/ValueOrError/KTValueOrErrorObject.h"

PF_DEFINE_CLASS(AFXServicesFactory, pf::Object)

namespace {

// Counts answers from several places and calls `done` once, after the last.
struct Tally {
    // Answers still awaited; the answer that brings this to zero calls done.
    std::size_t remaining;
    // Answers that were false; done receives true only if this is still zero.
    std::size_t refusals = 0;
    std::function<void(bool)> done;
};

// False when either ID is null, so a null ID never matches a cached service.
bool sameID(const pf::Ref<AFXServiceID>& a, const pf::Ref<AFXServiceID>& b) { return a && b && a->isEqual(*b); }

}  // namespace

// --- Making ------------------------------------------------------------------------------

pf::Ref<AFXServicesFactory> AFXServicesFactory::make(std::vector<AFXServiceClass> serviceClasses, std::string tierName,
                                                     std::weak_ptr<AFXServicesFactoryDelegate> delegate,
                                                     AFXServicesFactoryOptions options) {
    // The factory needs its network service before start, because findOrMakeService asserts one.
    // This overload makes the network service with only a weak reference back to the factory as
    // its environment and customer fetcher.
    pf::Ref<AFXServicesFactory> factory(new AFXServicesFactory(std::move(tierName), nullptr, std::move(delegate), options));
    factory->networkService_ = AFXNetworkService::make(std::weak_ptr<AFXEnvironmentAndCustomerFetching>(factory));
    // start comes after the factory is owned by a pf::Ref, since start and weakSelf rely on
    // shared_from_this, which the constructor cannot use.
    factory->start(std::move(serviceClasses));
    return factory;
}

pf::Ref<AFXServicesFactory> AFXServicesFactory::make(std::vector<AFXServiceClass> serviceClasses, std::string tierName,
                                                     pf::Ref<AFXNetworkService> networkService,
                                                     std::weak_ptr<AFXServicesFactoryDelegate> delegate,
                                                     AFXServicesFactoryOptions options) {
    // Here the caller supplies the network service; findOrMakeService later asserts it is
    // non-null.
    pf::Ref<AFXServicesFactory> factory(
        new AFXServicesFactory(std::move(tierName), std::move(networkService), std::move(delegate), options));
    factory->start(std::move(serviceClasses));
    return factory;
}

// Only sets fields: there are no classes, adaptors, proactor or services until start.
AFXServicesFactory::AFXServicesFactory(std::string tierName, pf::Ref<AFXNetworkService> networkService,
                                       std::weak_ptr<AFXServicesFactoryDelegate> delegate, AFXServicesFactoryOptions options)
    : tierName_(std::move(tierName)),
      networkService_(std::move(networkService)),
      delegate_(std::move(delegate)),
      options_(options),
      statsdClient_(AFXStatsdClient::make()),
      internalQueue_(KTBuildInternalDispatchQueue("services-factory")) {}

std::weak_ptr<AFXServicesFactory> AFXServicesFactory::weakSelf() {
    // Valid only once the factory is owned by a shared pointer, which make ensures before calling
    // start.
    return std::static_pointer_cast<AFXServicesFactory>(shared_from_this());
}

// Called once, from make. It fills the class and adaptor maps, sets up both proactor groups and
// schedules the startup chain.
void AFXServicesFactory::start(std::vector<AFXServiceClass> serviceClasses) {
    const auto self = std::static_pointer_cast<AFXServicesFactory>(shared_from_this());
    for (AFXServiceClass& serviceClass : serviceClasses) {
        KT_ASSERT(serviceClass.serviceClass && serviceClass.serviceClass->isSubclassOf(AFXBaseService::staticClass()),
                  "All classes registered in factory should be subclasses of AFXBaseService and %@ is not.",
                  serviceClass.serviceClass ? serviceClass.serviceClass->name() : std::string("(none)"));
        // A class whose interprocess name is already registered replaces the earlier one in the
        // map.
        serviceClassesByServiceName_[serviceClass.interprocessServiceName] = std::move(serviceClass);
    }
    const std::weak_ptr<AFXServicesFactory> weak = self;
    // One group finds or makes services, with one action per service ID argument. The other group
    // handles system-integrity violations through its default action.
    proactor_ = KTProactor::make(self);
    proactor_->addGroupWithID(std::string(kFindOrMakeGroup), true, [weak](const pf::Ref<KTProactorAction>& action) {
        const auto factory = weak.lock();
        if (!factory) return;
        const auto serviceID = action->argument().objectAs<AFXServiceID>();
        // The lookup moves to the internal queue, where services_ and the registered classes are
        // read and written.
        factory->internalQueue_->async([factory, action, serviceID] {
            factory->findOrMakeService(serviceID, [action](const ServiceResult& outcome) {
                // The outcome is stored under kServiceOrErrorKey, which the completion handlers
                // added in fetchManagementServiceWithID read back.
                action->setObject(outcome.hasValue() ? KTValueOrErrorObject::withValue(pf::Value(outcome.value()))
                                                     : KTValueOrErrorObject::withError(outcome.error()),
                                  kServiceOrErrorKey);
                action->complete();
                // Only a failed outcome resets the action. A found service stays on it for later
                // fetches of the same ID, until invalidateService resets it.
                if (!outcome.hasValue()) action->reset();
            });
        });
    });
    proactor_->addGroupWithID(std::string(kSystemIntegrityGroup), true, [weak](const pf::Ref<KTProactorAction>& action) {
        if (const auto factory = weak.lock()) factory->handleSystemIntegrityViolationWithAction(action);
    });
    for (const auto& [name, serviceClass] : serviceClassesByServiceName_) {
        // A class whose maker returns null, such as a server adaptor that cannot serve, gets no
        // adaptor. Its services then fail in fetchInterprocessAdaptorForServiceNamed.
        if (auto adaptor = serviceClass.makeInterprocessAdaptor(self)) adaptorsByServiceName_[name] = std::move(adaptor);
    }
    // The tracker is named by the tier. It is identified by the main bundle's identifier, or by
    // the tier name when there is no bundle or identifier.
    const auto bundleIdentifier = pf::Bundle::mainBundle() ? pf::Bundle::mainBundle()->bundleIdentifier() : std::nullopt;
    analyticsTracker_ = AFXAnalyticsTracker::trackerWithApplicationName(tierName_, bundleIdentifier.value_or(tierName_));

    // Make the global services, then take the current environment, then the customer.
    std::vector<pf::Ref<AFXServiceID>> globalIDs;
    // Only classes that declare a global ID to poke contribute one; the IDs are built here, before
    // the chain starts.
    for (const auto& [name, serviceClass] : serviceClassesByServiceName_)
        if (serviceClass.makeGlobalServiceIDToPoke) globalIDs.push_back(serviceClass.makeGlobalServiceIDToPoke());
    // Each step returns to the internal queue and stops silently if the factory is gone. So the
    // customer is set only after every global service was poked and the environment was set.
    internalQueue_->async([weak, globalIDs] {
        const auto factory = weak.lock();
        if (!factory) return;
        factory->pokeServicesWithIDs(globalIDs, [weak] {
            const auto factory = weak.lock();
            if (!factory) return;
            factory->fetchCurrentEnvironment([weak](const pf::Ref<AFXEnvironment>& environment) {
                const auto factory = weak.lock();
                if (!factory) return;
                factory->internalQueue_->async([weak, factory, environment] {
                    factory->setCurrentEnvironment(environment, [weak] {
                        const auto factory = weak.lock();
                        if (!factory) return;
                        factory->fetchCurrentCustomer([weak](const pf::Ref<AFXCustomer>& customer) {
                            const auto factory = weak.lock();
                            if (!factory) return;
                            // No completion is given; the startup chain ends here.
                            factory->internalQueue_->async([factory, customer] { factory->setCurrentCustomer(customer, {}); });
                        });
                    });
                });
            });
        });
    });
    // Observers are added at once, so an announced environment can arrive before the chain sets
    // the fetched one. Both go through setCurrentEnvironment on the internal queue.
    observeAnnouncements();
}

AFXServicesFactory::~AFXServicesFactory() {
    announcements_.clear();
    // Each service is asked before it goes; the list is a snapshot, nothing is left to remove.
    for (const pf::Ref<AFXBaseService>& service : services_) service->prepareForInvalidation([service](bool) {});
}

// --- Finding or making services ------------------------------------------------------------

void AFXServicesFactory::fetchManagementServiceWithID(const pf::Ref<AFXServiceID>& serviceID, ServiceCallback callback) {
    KT_PARAMETER_ASSERT_TEXT(serviceID != nullptr, "serviceID");
    // The action is looked up with the ID as its argument. The group's handler set in start
    // supplies the outcome it completes with.
    const pf::Ref<KTProactorAction> action = proactor_->groupWithID(kFindOrMakeGroup)->actionForArgument(pf::Value(serviceID));
    action->addCompletionHandler([callback = std::move(callback)](const pf::Ref<KTProactorResult>& result) {
        const auto outcome = result->objectForKey(kServiceOrErrorKey).objectAs<KTValueOrErrorObject>();
        if (outcome && outcome->hasValue()) {
            if (auto service = outcome->value().objectAs<AFXBaseService>()) {
                callback(service);
                return;
            }
        }
        // A missing outcome, a value that is not an AFXBaseService, or a failure without an error
        // all end in the generic missing-service error.
        callback(outcome && outcome->error() ? outcome->error()
                                             : afx_makeErrorOfMissingServiceNamed("management service", "make management service"));
    });
}

// Runs on the internal queue, from the find-or-make group's handler, because it reads services_
// and the registered classes.
void AFXServicesFactory::findOrMakeService(const pf::Ref<AFXServiceID>& serviceID, ServiceCallback callback) {
    KT_LOG_DEBUG("First looking for cached service with ID %@", pf::Value(serviceID));
    // Cached services are found by a linear scan comparing IDs by equality.
    for (const pf::Ref<AFXBaseService>& service : services_) {
        if (sameID(service->serviceID(), serviceID)) {
            callback(service);
            return;
        }
    }
    KT_LOG_INFO("Making new service with ID %@", pf::Value(serviceID));
    // A null ID is handled like a name nobody registered.
    const auto known = serviceID ? serviceClassesByServiceName_.find(serviceID->serviceName()) : serviceClassesByServiceName_.end();
    // A name nobody registered, or an ID of the wrong kind: another process may send anything.
    if (known == serviceClassesByServiceName_.end() || !serviceID->objectClass().isSubclassOf(*known->second.serviceIDClass)) {
        callback(afx_makeErrorOfMissingServiceNamed(serviceID ? serviceID->serviceName() : std::string("(none)"),
                                                    "make management service"));
        return;
    }
    // Every maker is handed the network service, so it must already exist.
    KT_ASSERT(networkService_ != nullptr, "self.networkService");
    const auto weak = weakSelf();
    // The class's maker answers through the callback, possibly later. For management clients and
    // servers this goes through makeServiceThroughAdaptor.
    known->second.makeService(
        serviceID, std::static_pointer_cast<AFXServicesFactory>(shared_from_this()), networkService_,
        [weak, serviceID, callback](const ServiceResult& made) {
            if (!made.hasValue()) {
                KT_LOG_ERROR("Failed making service %@ with error %@", pf::Value(serviceID), made.error());
                callback(made);
                return;
            }
            const auto factory = weak.lock();
            // A service made after the factory went away is neither kept nor returned; the caller
            // gets an error instead.
            if (!factory) {
                callback(afx_makeErrorOfMissingServiceNamed("self as AFXServicesFactory", "make management service"));
                return;
            }
            const pf::Ref<AFXBaseService> service = made.value();
            // keep may be called from whatever queue the delegate answers on, so it returns to the
            // internal queue. The service joins services_ before the caller hears of it, so a
            // later lookup finds it in the cache.
            const auto keep = [factory, service, callback] {
                factory->internalQueue_->async([factory, service, callback] {
                    factory->services_.push_back(service);
                    callback(service);
                });
            };
            // A delegate that prepares services holds the service back until it calls keep. Until
            // then the service is neither cached nor returned.
            const auto delegate = factory->delegate_.lock();
            if (delegate && delegate->implementsPrepareManagementService())
                delegate->servicesFactoryPrepareManagementService(*factory, service, keep);
            else
                keep();
        });
}

void AFXServicesFactory::fetchSystemManagementService(ServiceCallback callback) {
    // The named fetchers build the ID kind their class expects: global, per environment or per
    // customer.
    fetchManagementServiceWithID(AFXGlobalServiceID::make(std::string(AFXSystemManagementServiceName)), std::move(callback));
}

void AFXServicesFactory::fetchUIManagementService(ServiceCallback callback) {
    fetchManagementServiceWithID(AFXGlobalServiceID::make(std::string(AFXUIManagementServiceName)), std::move(callback));
}

void AFXServicesFactory::fetchAppsManagementServiceForEnvironmentID(const pf::Ref<AFXEnvironmentID>& environmentID,
                                                                    ServiceCallback callback) {
    fetchManagementServiceWithID(AFXEnvironmentServiceID::make(std::string(AFXAppsManagementServiceName), environmentID),
                                 std::move(callback));
}

void AFXServicesFactory::fetchRemoteConfigurationServiceForEnvironmentID(const pf::Ref<AFXEnvironmentID>& environmentID,
                                                                         ServiceCallback callback) {
    fetchManagementServiceWithID(AFXEnvironmentServiceID::make(std::string(AFXRemoteConfigurationServiceName), environmentID),
                                 std::move(callback));
}

void AFXServicesFactory::fetchRecommendationsServiceForCustomerID(const pf::Ref<AFXCustomerID>& customerID,
                                                                  ServiceCallback callback) {
    fetchManagementServiceWithID(AFXCustomerServiceID::make(std::string(AFXRecommendationsServiceName), customerID),
                                 std::move(callback));
}

void AFXServicesFactory::fetchInterprocessAdaptorForServiceNamed(
    const std::string& serviceName, std::function<void(const KTValueOrError<pf::Ref<AFXInterprocessAdaptor>>&)> callback) {
    // Answers synchronously from the map that start filled.
    const auto found = adaptorsByServiceName_.find(serviceName);
    if (found == adaptorsByServiceName_.end()) {
        callback(afx_makeErrorOfMissingServiceNamed(pf::format("interprocess adaptor for %@", serviceName),
                                                    "sending interprocess messages"));
    } else {
        callback(found->second);
    }
}

void AFXServicesFactory::makeServiceThroughAdaptor(
    const pf::Ref<AFXServiceID>& serviceID,
    std::function<pf::Ref<AFXBaseService>(const std::shared_ptr<AFXServicesFactory>&, const pf::Ref<AFXInterprocessAdaptor>&)> make,
    ServiceCallback callback) {
    const auto weak = weakSelf();
    fetchInterprocessAdaptorForServiceNamed(
        serviceID->serviceName(),
        [weak, make = std::move(make), callback = std::move(callback)](const KTValueOrError<pf::Ref<AFXInterprocessAdaptor>>& adaptor) {
            const auto factory = weak.lock();
            // An adaptor error is reported before a gone factory is. On success, make builds and
            // initialises the object with the factory's shared pointer and the adaptor.
            if (!adaptor.hasValue()) return callback(adaptor.error());
            if (!factory) return callback(afx_makeErrorOfMissingServiceNamed("self as AFXServicesFactory", "make management service"));
            callback(make(factory, adaptor.value()));
        });
}

void AFXServicesFactory::fetchAllServicesForName(const std::string& serviceName,
                                                 std::function<void(const std::vector<pf::Ref<AFXBaseService>>&)> callback) {
    KT_PARAMETER_ASSERT_TEXT(!serviceName.empty(), "serviceName");
    const auto weak = weakSelf();
    // Runs on the internal queue. If the factory is gone, the callback still runs, with an empty
    // list.
    internalQueue_->async([weak, serviceName, callback = std::move(callback)] {
        std::vector<pf::Ref<AFXBaseService>> named;
        if (const auto factory = weak.lock())
            for (const auto& service : factory->services_)
                if (service->serviceID()->serviceName() == serviceName) named.push_back(service);
        callback(named);
    });
}

void AFXServicesFactory::invalidateService(const pf::Ref<AFXBaseService>& service, std::function<void()> callback) {
    KT_PARAMETER_ASSERT_TEXT(service != nullptr, "service");
    const auto weak = weakSelf();
    internalQueue_->async([weak, service, callback = std::move(callback)] {
        const auto factory = weak.lock();
        // Unlike fetchAllServicesForName, a gone factory here means the callback is never called.
        if (!factory) return;
        // Removing the service and resetting its find-or-make action lets the next fetch of its ID
        // make a new object rather than reuse this one.
        std::erase(factory->services_, service);
        factory->proactor_->groupWithID(kFindOrMakeGroup)->actionForArgument(pf::Value(service->serviceID()))->reset();
        // The callback waits for the service's answer, whatever it is; the capture keeps the
        // service until then.
        service->prepareForInvalidation([service, callback](bool) { callback(); });
    });
}

// Fetches each ID, making services as needed. callback runs once every fetch has answered, whether
// it succeeded or failed.
void AFXServicesFactory::pokeServicesWithIDs(std::vector<pf::Ref<AFXServiceID>> serviceIDs, std::function<void()> callback) {
    if (serviceIDs.empty()) {
        // With no IDs, the callback runs at once on the calling thread.
        callback();
        return;
    }
    // A shared countdown, decremented only on the internal queue. With two IDs, the second answer
    // takes it from 1 to 0 and calls callback.
    const auto remaining = std::make_shared<std::size_t>(serviceIDs.size());
    const auto weak = weakSelf();
    for (const auto& serviceID : serviceIDs) {
        fetchManagementServiceWithID(serviceID, [weak, remaining, callback](const ServiceResult&) {
            const auto factory = weak.lock();
            // If the factory is gone, the countdown stops and callback is never called.
            if (!factory) return;
            factory->internalQueue_->async([remaining, callback] {
                if (--*remaining == 0) callback();
            });
        });
    }
}

// --- Environment and customer ----------------------------------------------------------

void AFXServicesFactory::fetchCurrentEnvironment(std::function<void(const pf::Ref<AFXEnvironment>&)> callback) {
    if (const auto delegate = delegate_.lock())
        delegate->servicesFactoryFetchCurrentEnvironment(*this, std::move(callback));
    else
        callback(nullptr);
}

void AFXServicesFactory::fetchCurrentCustomer(std::function<void(const pf::Ref<AFXCustomer>&)> callback) {
    if (const auto delegate = delegate_.lock())
        delegate->servicesFactoryFetchCurrentCustomer(*this, std::move(callback));
    else
        callback(nullptr);
}

pf::Ref<AFXEnvironment> AFXServicesFactory::currentEnvironment() {
    pf::Ref<AFXEnvironment> environment;
    // Reads on the internal queue, where the value is written, and waits for the result.
    internalQueue_->sync([&] { environment = currentEnvironment_; });
    return environment;
}

pf::Ref<AFXCustomer> AFXServicesFactory::currentCustomer() {
    pf::Ref<AFXCustomer> customer;
    internalQueue_->sync([&] { customer = currentCustomer_; });
    return customer;
}

// Runs on the internal queue; every caller in this file reaches it from there.
void AFXServicesFactory::setCurrentEnvironment(pf::Ref<AFXEnvironment> environment, std::function<void()> completion) {
    // Keeps the object that copy() returns rather than the caller's environment.
    currentEnvironment_ = environment ? std::static_pointer_cast<AFXEnvironment>(environment->copy()) : nullptr;
    const pf::Ref<AFXEnvironmentID> identifier = currentEnvironment_ ? currentEnvironment_->identifier() : nullptr;
    statsdClient_->setEnvironmentID(identifier);
    // Statistics are tagged with the environment's ID, and analytics are enabled only when that ID
    // allows tracking. With no environment they get null and false.
    analyticsTracker_->setEnabled(identifier && identifier->isAnalyticsTrackingEnabled());
    std::vector<pf::Ref<AFXServiceID>> toPoke;
    // Each class may name one service to poke for the new environment. None are poked when the
    // environment is null.
    for (const auto& [name, serviceClass] : serviceClassesByServiceName_)
        if (serviceClass.makeServiceIDToPokeWithNewEnvironment && currentEnvironment_)
            if (auto serviceID = serviceClass.makeServiceIDToPokeWithNewEnvironment(currentEnvironment_)) toPoke.push_back(serviceID);
    const auto weak = weakSelf();
    // Services are updated only after the poked ones exist, so services just made by the poke are
    // in services_ and are updated too.
    pokeServicesWithIDs(toPoke, [weak, completion] {
        const auto factory = weak.lock();
        if (!factory) return;
        // Reads the factory's environment when the pokes finish, which a later announcement may
        // already have replaced.
        const pf::Ref<AFXEnvironment>& environment = factory->currentEnvironment_;
        for (const auto& service : factory->services_) {
            if (const auto based = std::dynamic_pointer_cast<AFXEnvironmentBasedService>(service)) {
                const auto own = based->environmentID();
                // A service gets the environment only when its own environment ID equals the
                // current one; otherwise, or with no ID of its own, it gets null.
                based->updateEnvironment(environment && own && own->isEqual(*environment->identifier()) ? environment : nullptr);
            }
        }
        if (completion) completion();
    });
}

// Same steps as setCurrentEnvironment, also on the internal queue.
void AFXServicesFactory::setCurrentCustomer(pf::Ref<AFXCustomer> customer, std::function<void()> completion) {
    currentCustomer_ = customer;  // immutable: its own copy
    std::vector<pf::Ref<AFXServiceID>> toPoke;
    for (const auto& [name, serviceClass] : serviceClassesByServiceName_)
        if (serviceClass.makeServiceIDToPokeWithNewCustomer && currentCustomer_)
            if (auto serviceID = serviceClass.makeServiceIDToPokeWithNewCustomer(currentCustomer_)) toPoke.push_back(serviceID);
    const auto weak = weakSelf();
    pokeServicesWithIDs(toPoke, [weak, completion] {
        const auto factory = weak.lock();
        if (!factory) return;
        const pf::Ref<AFXCustomer>& customer = factory->currentCustomer_;
        for (const auto& service : factory->services_) {
            if (const auto based = std::dynamic_pointer_cast<AFXCustomerBasedService>(service)) {
                const auto own = based->customerID();
                // Customer-based services get the customer only when their customer ID matches the
                // current one, otherwise null.
                based->updateCustomer(customer && own && own->isEqual(*customer->identifier()) ? customer : nullptr);
            }
            // Customer-dependent services get whatever customer is current, null included. A
            // service of both kinds is updated twice.
            if (const auto dependent = std::dynamic_pointer_cast<AFXCustomerDependentService>(service))
                dependent->updateCustomer(customer);
        }
        if (completion) completion();
    });
}

void AFXServicesFactory::fetchEnvironmentWithID(const pf::Ref<AFXEnvironmentID>& environmentID, EnvironmentCallback callback) {
    // Both fetchers go through the system management service, which must also be an
    // AFXEnvironmentAndCustomerFetching; otherwise the callback gets a missing-service error.
    fetchSystemManagementService([environmentID, callback](const ServiceResult& service) {
        if (!service.hasValue()) return callback(service.error());
        const auto fetcher = std::dynamic_pointer_cast<AFXEnvironmentAndCustomerFetching>(service.value());
        if (!fetcher) return callback(afx_makeErrorOfMissingServiceNamed("system management service", "fetching an environment"));
        fetcher->fetchEnvironmentWithID(environmentID, callback);
    });
}

void AFXServicesFactory::fetchCustomerWithID(const pf::Ref<AFXCustomerID>& customerID, bool forceUpdate,
                                             CustomerCallback callback) {
    fetchSystemManagementService([customerID, forceUpdate, callback](const ServiceResult& service) {
        if (!service.hasValue()) return callback(service.error());
        const auto fetcher = std::dynamic_pointer_cast<AFXEnvironmentAndCustomerFetching>(service.value());
        if (!fetcher) return callback(afx_makeErrorOfMissingServiceNamed("system management service", "fetching a customer"));
        fetcher->fetchCustomerWithID(customerID, forceUpdate, callback);
    });
}

// Fetches the system management service and passes it to use as Interface. A fetch failure, or a
// service of another class, goes to failed with an error naming that class.
template <class Interface>
void AFXServicesFactory::withSystemManagementService(std::function<void(Interface&)> use,
                                                     std::function<void(const pf::Ref<pf::Error>&)> failed) {
    fetchSystemManagementService([use = std::move(use), failed = std::move(failed)](const ServiceResult& service) {
        if (!service.hasValue()) return failed(service.error());
        const auto typed = std::dynamic_pointer_cast<Interface>(service.value());
        if (!typed) return failed(afx_makeErrorOfMissingServiceNamed("system management service", service.value()->className()));
        use(*typed);
    });
}

void AFXServicesFactory::fetchCurrentEnvironmentUpdated(bool isUpdated, AFXResultCallback<pf::Ref<AFXEnvironment>> callback) {
    withSystemManagementService<AFXGlobalManagementService>(
        [isUpdated, callback](AFXGlobalManagementService& service) { service.fetchCurrentEnvironmentUpdated(isUpdated, callback); },
        [callback](const pf::Ref<pf::Error>& error) { callback(error); });
}

void AFXServicesFactory::fetchCurrentCustomerUpdated(bool isUpdated, bool canDestroyInvalidCustomer,
                                                     const pf::Ref<AFXRunningApplication>& runningApplication,
                                                     std::int64_t presentationStyle, AFXResultCallback<pf::Ref<AFXCustomer>> callback) {
    withSystemManagementService<AFXCustomerManagementService>(
        [=](AFXCustomerManagementService& service) {
            service.fetchCurrentCustomerUpdated(isUpdated, canDestroyInvalidCustomer, runningApplication, presentationStyle, callback);
        },
        [callback](const pf::Ref<pf::Error>& error) { callback(error); });
}

void AFXServicesFactory::fetchEnvironmentWithIDIsUpdated(const pf::Ref<AFXEnvironmentID>& environmentID, bool isUpdated,
                                                         AFXResultCallback<pf::Ref<AFXEnvironment>> callback) {
    KT_PARAMETER_ASSERT_TEXT(environmentID != nullptr, "environmentID");
    withSystemManagementService<AFXGlobalManagementService>(
        [=](AFXGlobalManagementService& service) { service.fetchEnvironmentWithIDIsUpdated(environmentID, isUpdated, callback); },
        [callback](const pf::Ref<pf::Error>& error) { callback(error); });
}

void AFXServicesFactory::updateEnvironmentWithID(const pf::Ref<AFXEnvironmentID>& environmentID,
                                                 AFXResultCallback<pf::Ref<AFXEnvironment>> callback) {
    // An update is a fetch with isUpdated set to true.
    fetchEnvironmentWithIDIsUpdated(environmentID, true, std::move(callback));
}

void AFXServicesFactory::fetchCustomerCabinetAccessTokenForCustomer(const pf::Ref<AFXCustomer>& customer, double timeoutInterval,
                                                                    AFXResultCallback<std::string> callback) {
    KT_PARAMETER_ASSERT_TEXT(customer != nullptr, "customer");
    withSystemManagementService<AFXCustomerManagementService>(
        [=](AFXCustomerManagementService& service) { service.fetchCustomerCabinetAccessToken(customer, timeoutInterval, callback); },
        [callback](const pf::Ref<pf::Error>& error) { callback(error); });
}

// The activity is returned at once. Starting it on the system service is best effort, and a
// failure is dropped; stopActivity behaves the same.
pf::Ref<AFXActivity> AFXServicesFactory::startActivityWithReason(std::string reason) {
    auto activity = AFXActivity::make(tierName_, std::move(reason));
    withSystemManagementService<AFXActivityManagementService>(
        [activity](AFXActivityManagementService& service) { service.startActivity(activity); }, [](const pf::Ref<pf::Error>&) {});
    return activity;
}

void AFXServicesFactory::stopActivity(const pf::Ref<AFXActivity>& activity) {
    withSystemManagementService<AFXActivityManagementService>(
        [activity](AFXActivityManagementService& service) { service.stopActivity(activity); }, [](const pf::Ref<pf::Error>&) {});
}

void AFXServicesFactory::prepareWholeSystemForTerminationWithCallback(std::function<void(bool canTerminate)> callback) {
    withSystemManagementService<AFXGlobalManagementService>(
        [callback](AFXGlobalManagementService& service) { service.prepareWholeSystemForTerminationWithCallback(callback); },
        [callback](const pf::Ref<pf::Error>&) { callback(true); });
}

// The three observers run on the internal queue, so the setters and the restoration counter are
// touched only there.
void AFXServicesFactory::observeAnnouncements() {
    auto& center = pf::DistributedNotificationCenter::defaultCenter();
    const auto weak = weakSelf();
    announcements_.push_back(center.addObserver(
        std::string(AFXSystemManagementCurrentEnvironmentChangedNotification), std::nullopt, internalQueue_,
        [weak](const pf::DistributedNotification& notification) {
            const auto factory = weak.lock();
            if (!factory) return;
            const pf::Value data = notification.userInfo[AFXSystemManagementCurrentEnvironmentChangedNotificationEnvironmentSecureDataKey];
            // Unreadable or missing secure data sets no environment.
            const pf::Ref<AFXEnvironment> environment = data.data() ? AFXEnvironmentMakeFromSecureSerialization(*data.data()) : nullptr;
            factory->setCurrentEnvironment(environment, {});
        }));
    announcements_.push_back(center.addObserver(
        std::string(AFXSystemManagementCurrentCustomerChangedNotification), std::nullopt, internalQueue_,
        [weak](const pf::DistributedNotification& notification) {
            const auto factory = weak.lock();
            if (!factory) return;
            const pf::Value data = notification.userInfo[AFXSystemManagementCurrentCustomerChangedNotificationCustomerSecureDataKey];
            const pf::Ref<AFXCustomer> customer = data.data() ? AFXCustomerMakeFromSecureSerialization(*data.data()) : nullptr;
            factory->setCurrentCustomer(customer, {});
        }));
    announcements_.push_back(center.addObserver(
        std::string(AFXServicesFactoryDidHandleSystemIntegrityRestorationNotification), std::nullopt, internalQueue_,
        [weak](const pf::DistributedNotification& notification) {
            const auto factory = weak.lock();
            if (!factory) return;
            ++factory->restorationAttempt_;  // no waiting attempt ends after this answer
            // The announcement completes the shared system-integrity action with the client's
            // answer for every waiting caller. It then resets the action, so the next violation
            // starts a new attempt.
            const auto action = factory->proactor_->groupWithID(kSystemIntegrityGroup)->defaultAction();
            action->setObject(pf::Value(notification.userInfo[AFXServicesFactoryDidHandleSystemIntegrityRestorationNotificationDidRestoreKey]
                                            .boolValue()),
                              kDidRestoreKey);
            action->complete();
            action->reset();
        },
        pf::NotificationSuspensionBehavior::DeliverImmediately));
}

// --- Connections, requests, termination --------------------------------------------------

void AFXServicesFactory::tellServicesNamed(const std::string& serviceName, const std::function<void(AFXBaseService&)>& tell) {
    const auto weak = weakSelf();
    // Runs on the internal queue and tells each service whose ID has that name. Nothing happens
    // once the factory is gone.
    internalQueue_->async([weak, serviceName, tell] {
        const auto factory = weak.lock();
        if (!factory) return;
        for (const auto& service : factory->services_)
            if (service->serviceID()->serviceName() == serviceName) tell(*service);
    });
}

void AFXServicesFactory::didEstablishConnectionOfRegularInterprocessClientAdaptor(AFXRegularInterprocessClientAdaptor& adaptor,
                                                                                  const pf::UUID& streamID) {
    KT_LOG_INFO("Did establish connection with %@", adaptor.serviceName());
    // Client and server adaptors report connections the same way: every service of the adaptor's
    // name is told about the stream.
    tellServicesNamed(adaptor.serviceName(), [streamID](AFXBaseService& s) { s.didEstablishInterprocessConnection(streamID); });
}

void AFXServicesFactory::didLooseConnectionOfRegularInterprocessClientAdaptor(AFXRegularInterprocessClientAdaptor& adaptor,
                                                                              const pf::UUID& streamID) {
    KT_LOG_INFO("Did loose connection with %@", adaptor.serviceName());
    tellServicesNamed(adaptor.serviceName(), [streamID](AFXBaseService& s) { s.didLooseInterprocessConnection(streamID); });
}

void AFXServicesFactory::didEstablishConnectionOfRegularInterprocessServerAdaptor(AFXRegularInterprocessServerAdaptor& adaptor,
                                                                                  const pf::UUID& streamID) {
    KT_LOG_INFO("Did establish connection with %@", adaptor.serviceName());
    tellServicesNamed(adaptor.serviceName(), [streamID](AFXBaseService& s) { s.didEstablishInterprocessConnection(streamID); });
}

void AFXServicesFactory::didLooseConnectionOfRegularInterprocessServerAdaptor(AFXRegularInterprocessServerAdaptor& adaptor,
                                                                              const pf::UUID& streamID) {
    KT_LOG_INFO("Did loose connection with %@", adaptor.serviceName());
    tellServicesNamed(adaptor.serviceName(), [streamID](AFXBaseService& s) { s.didLooseInterprocessConnection(streamID); });
}

void AFXServicesFactory::regularInterprocessClientAdaptorPrepareForTermination(AFXRegularInterprocessClientAdaptor&,
                                                                               std::function<void(bool)> callback) {
    const auto weak = weakSelf();
    internalQueue_->async([weak, callback = std::move(callback)] {
        const auto factory = weak.lock();
        // With no factory or no services, termination is agreed at once.
        if (!factory || factory->services_.empty()) {
            callback(true);
            return;
        }
        // Asks every service; done gets true only if none refused, so three services with one
        // refusal give false. Answers are counted on the internal queue, so the tally is only
        // changed there.
        const auto tally = std::make_shared<Tally>(Tally{factory->services_.size(), 0, callback});
        const pf::DispatchQueueRef queue = factory->internalQueue_;
        for (const auto& service : factory->services_) {
            service->prepareForTermination([queue, tally](bool agreed) {
                queue->async([tally, agreed] {
                    if (!agreed) ++tally->refusals;
                    if (--tally->remaining == 0) tally->done(tally->refusals == 0);
                });
            });
        }
    });
}

void AFXServicesFactory::regularInterprocessServerAdaptorPerformRequest(AFXRegularInterprocessServerAdaptor&,
                                                                        const pf::Ref<AFXInterprocessRequest>& request,
                                                                        AFXInterprocessRequest::ReportHandler reportHandler,
                                                                        AFXInterprocessRequest::ResponseHandler responseHandler) {
    // The request's service ID picks the service, made on demand as for local fetches. A failure
    // answers the request with the error instead of performing it.
    fetchManagementServiceWithID(request->serviceID(), [request, reportHandler, responseHandler](const ServiceResult& service) {
        if (service.hasValue())
            service.value()->performRequest(request, reportHandler, responseHandler);
        else
            responseHandler(service.error());
    });
}

// --- Restoring the desktop client ------------------------------------------------------

void AFXServicesFactory::regularInterprocessClientAdaptorHandleSystemIntegrityViolation(AFXRegularInterprocessClientAdaptor&,
                                                                                         std::function<void(bool)> callback) {
    handleSystemIntegrityViolation(std::move(callback));
}

void AFXServicesFactory::handleSystemIntegrityViolation(std::function<void(bool)> callback) {
    // Every caller waits on the same default action; its completion handler passes on whether the
    // system was restored.
    const auto action = proactor_->groupWithID(kSystemIntegrityGroup)->defaultAction();
    action->addCompletionHandler([callback = std::move(callback)](const pf::Ref<KTProactorResult>& result) {
        callback(result->objectForKey(kDidRestoreKey).boolValue());
    });
}

// Runs when the default action starts an attempt. finish stores the result and completes the
// action, resetting it only when asked.
void AFXServicesFactory::handleSystemIntegrityViolationWithAction(const pf::Ref<KTProactorAction>& action) {
    const auto weak = weakSelf();
    internalQueue_->async([weak, action] {
        const auto factory = weak.lock();
        if (!factory) return;
        const auto finish = [action](bool restored, bool reset) {
            action->setObject(pf::Value(restored), kDidRestoreKey);
            action->complete();
            if (reset) action->reset();
        };
        // Only an environment the desktop client prepared can be restored.
        const pf::Ref<AFXEnvironmentID> identifier =
            factory->currentEnvironment_ ? factory->currentEnvironment_->identifier() : nullptr;
        // With no current environment, or no true value in the user defaults under that
        // environment's scoped prepared key, the answer is false and the action is reset.
        const bool prepared =
            identifier && afx_standardUserDefaults()
                              ->objectForKey(afx_scopedKey(pf::Value(identifier), AFXEnvironmentWasPreparedKey))
                              .boolValue();
        if (!prepared) return finish(false, true);
        const auto delegate = factory->delegate_.lock();
        if (delegate && delegate->implementsHandleSystemIntegrityViolation()) {
            // A delegate that handles violations decides the result, and the action is reset after
            // it answers.
            delegate->servicesFactoryHandleSystemIntegrityViolation(*factory, [finish](bool restored) { finish(restored, true); });
            return;
        }
        // The default path leaves reset to the restoration announcement.
        factory->restoreDesktopClient(action);
    });
}

// The default restoration: ask the desktop client through its URL scheme and give it a while
// to answer with the restoration announcement. Not reset: later callers get "not restored"
// at once until that announcement comes.
void AFXServicesFactory::restoreDesktopClient(const pf::Ref<KTProactorAction>& action) {
    KT_LOG_INFO("Restoring system integrity");
    const auto finishWithoutReset = [action] {
        action->setObject(pf::Value(false), kDidRestoreKey);
        action->complete();
    };
    bool opened = false;
    // The URL is opened only when the registry opens and lists an application with the desktop
    // client's bundle identifier.
    if (const auto registry = pf::ApplicationRegistry::open()) {
        if (!registry->applicationsWithBundleIdentifier(AFXDesktopClientBundleIdentifier).empty()) {
            pf::Workspace workspace(*registry);
            // Opening counts as done only when openURL returns a value.
            opened = workspace.openURL(pf::format("%@://%@", "quorix", "restore-system-integrity")).has_value();
        }
    }
    if (!opened)
        return finishWithoutReset();
    // The wait belongs to this attempt only: once the client's answer ended it, a later
    // attempt has a wait of its own.
    const std::uint64_t attempt = ++restorationAttempt_;
    const auto weak = weakSelf();
    // After the restoration wait, the timer completes with false unless the announcement has
    // already advanced the counter. Example: opening sets the counter to 4; an announcement makes
    // it 5, so the timer finds 5, not 4, and does nothing.
    internalQueue_->asyncAfter(pf::dispatchTimeAfter(options_.restorationWait),
                               [weak, attempt, finishWithoutReset] {
                                   const auto factory = weak.lock();
                                   if (factory && factory->restorationAttempt_ == attempt)
                                       finishWithoutReset();
                               });
}
