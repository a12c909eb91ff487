#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/IPC/NotificationToken.h"
#include "SpecificTools/Interprocess/AFXInterprocessTimings.h"
#include "SpecificTools/Interprocess/AFXRegularInterprocessClientAdaptorDelegate.h"
#include "SpecificTools/Interprocess/AFXRegularInterprocessServerAdaptorDelegate.h"
#include "SpecificTools/Network/AFXEnvironmentAndCustomerFetching.h"
#include "SpecificTools/Services/AFXActivity.h"
#include "SpecificTools/Services/AFXManagementOperations.h"
#include "SpecificTools/Services/AFXServiceClass.h"
#include "SpecificTools/Services/AFXServicesFactoryDelegate.h"
#include "Toolkit/Helpers/Proactor/KTProactor.h"
#include "Toolkit/Helpers/Proactor/KTProactorDelegate.h"

class AFXAnalyticsTracker;
class AFXNetworkService;
class AFXRunningApplication;
class AFXStatsdClient;

// The desktop client's announcements the factory follows.
inline constexpr std::string_view AFXSystemManagementCurrentEnvironmentChangedNotification =
    "com.quorix.system-management-service.current-environment-changed";
inline constexpr std::string_view AFXSystemManagementCurrentEnvironmentChangedNotificationEnvironmentSecureDataKey =
    "environment-secure-data";
inline constexpr std::string_view AFXSystemManagementCurrentEnvironmentChangedNotificationEnvironmentIDDataKey =
    "environment-id-data";
inline constexpr std::string_view AFXSystemManagementCurrentCustomerChangedNotification =
    "com.quorix.system-management-service.current-customer-changed";
inline constexpr std::string_view AFXSystemManagementCurrentCustomerChangedNotificationCustomerSecureDataKey =
    "customer-secure-data";
inline constexpr std::string_view AFXSystemManagementCurrentCustomerChangedNotificationCustomerIDDataKey = "customer-id-data";
inline constexpr std::string_view AFXServicesFactoryDidHandleSystemIntegrityRestorationNotification =
    "com.quorix.did-handle-system-integrity-restoration";
inline constexpr std::string_view AFXServicesFactoryDidHandleSystemIntegrityRestorationNotificationDidRestoreKey = "didRestore";
inline constexpr std::string_view AFXEnvironmentWasPreparedKey = "EnvironmentWasPrepared";

// Timings and hooks a program rarely changes; tests shorten the waits.
struct AFXServicesFactoryOptions {
    AFXInterprocessTimings interprocessTimings;
    // How long the default restoration of the desktop client waits for its answer.
    pf::DispatchDuration restorationWait = std::chrono::seconds(5);
};

// The one object through which a tier obtains management services. It finds or makes one
// service object per service ID (concurrent requests for an ID share one making; a made
// service is kept until it is invalidated, a failed making is tried again next time),
// shares one interprocess adaptor per service name among all services of that name, follows
// the desktop client's announcements of the current environment and customer, tells
// services when their connection comes and goes, and asks the desktop client to restore
// itself when its services cannot be reached.
//
// A request for a service ID of a name it does not know, or of the wrong kind for its class,
// is answered with the missing-service error (a serving factory answers other processes).
//
// Thread rule: thread-safe. Its state (services, current environment and customer) lives on
// the serial queue "services-factory"; callbacks run on the proactor's invocation queue or
// that queue.
class AFXServicesFactory : public pf::Object,
                           public AFXRegularInterprocessClientAdaptorDelegate,
                           public AFXRegularInterprocessServerAdaptorDelegate,
                           public AFXEnvironmentAndCustomerFetching,
                           public KTProactorDelegate {
    PF_DECLARE_CLASS(AFXServicesFactory)

public:
    using ServiceResult = AFXServiceClass::ServiceResult;
    using ServiceCallback = AFXServiceClass::ServiceCallback;
    static constexpr std::string_view kFindOrMakeGroup = "findOrMakeManamenentService";
    static constexpr std::string_view kServiceOrErrorKey = "serviceOrError";
    static constexpr std::string_view kSystemIntegrityGroup = "handleSystemIntegrityViolation";
    static constexpr std::string_view kDidRestoreKey = "didRestore";

    // With a network service of its own.
    static pf::Ref<AFXServicesFactory> make(std::vector<AFXServiceClass> serviceClasses, std::string tierName,
                                            std::weak_ptr<AFXServicesFactoryDelegate> delegate,
                                            AFXServicesFactoryOptions options = {});
    static pf::Ref<AFXServicesFactory> make(std::vector<AFXServiceClass> serviceClasses, std::string tierName,
                                            pf::Ref<AFXNetworkService> networkService,
                                            std::weak_ptr<AFXServicesFactoryDelegate> delegate,
                                            AFXServicesFactoryOptions options = {});
    ~AFXServicesFactory() override;

    const std::string& tierName() const { return tierName_; }
    const pf::Ref<AFXNetworkService>& networkService() const { return networkService_; }
    const pf::Ref<AFXStatsdClient>& statsdClient() const { return statsdClient_; }
    const pf::Ref<AFXAnalyticsTracker>& analyticsTracker() const { return analyticsTracker_; }
    const AFXInterprocessTimings& interprocessTimings() const { return options_.interprocessTimings; }
    std::shared_ptr<AFXServicesFactoryDelegate> delegate() const { return delegate_.lock(); }

    void fetchManagementServiceWithID(const pf::Ref<AFXServiceID>& serviceID, ServiceCallback callback);
    void fetchSystemManagementService(ServiceCallback callback);
    void fetchUIManagementService(ServiceCallback callback);
    void fetchAppsManagementServiceForEnvironmentID(const pf::Ref<AFXEnvironmentID>& environmentID, ServiceCallback callback);
    void fetchRemoteConfigurationServiceForEnvironmentID(const pf::Ref<AFXEnvironmentID>& environmentID,
                                                         ServiceCallback callback);
    void fetchRecommendationsServiceForCustomerID(const pf::Ref<AFXCustomerID>& customerID, ServiceCallback callback);

    // System-management shortcuts: each fetches the system management service and calls its
    // operation of the same name; a service that cannot be had answers with its error.
    void fetchCurrentEnvironmentUpdated(bool isUpdated, AFXResultCallback<pf::Ref<AFXEnvironment>> callback);
    void fetchCurrentCustomerUpdated(bool isUpdated, bool canDestroyInvalidCustomer,
                                     const pf::Ref<AFXRunningApplication>& runningApplication, std::int64_t presentationStyle,
                                     AFXResultCallback<pf::Ref<AFXCustomer>> callback);
    void fetchEnvironmentWithIDIsUpdated(const pf::Ref<AFXEnvironmentID>& environmentID, bool isUpdated,
                                         AFXResultCallback<pf::Ref<AFXEnvironment>> callback);
    void updateEnvironmentWithID(const pf::Ref<AFXEnvironmentID>& environmentID, AFXResultCallback<pf::Ref<AFXEnvironment>> callback);
    void fetchCustomerCabinetAccessTokenForCustomer(const pf::Ref<AFXCustomer>& customer, double timeoutInterval,
                                                    AFXResultCallback<std::string> callback);
    // An activity of this tier, returned at once and started once the service is there
    // (errors are ignored); stopActivity likewise.
    pf::Ref<AFXActivity> startActivityWithReason(std::string reason);
    void stopActivity(const pf::Ref<AFXActivity>& activity);
    // True when the system management service cannot be had: there is no system to keep up.
    void prepareWholeSystemForTerminationWithCallback(std::function<void(bool canTerminate)> callback);

    void fetchInterprocessAdaptorForServiceNamed(const std::string& serviceName,
                                                 std::function<void(const KTValueOrError<pf::Ref<AFXInterprocessAdaptor>>&)> callback);
    // Makes a service of the ID's name with that name's adaptor (for the management client and
    // server bases): an error when there is no adaptor or the factory is gone meanwhile.
    void makeServiceThroughAdaptor(
        const pf::Ref<AFXServiceID>& serviceID,
        std::function<pf::Ref<AFXBaseService>(const std::shared_ptr<AFXServicesFactory>&, const pf::Ref<AFXInterprocessAdaptor>&)> make,
        ServiceCallback callback);
    void fetchAllServicesForName(const std::string& serviceName,
                                 std::function<void(const std::vector<pf::Ref<AFXBaseService>>&)> callback);
    // Forgets the service (the next request for its ID makes a new one) once it agreed.
    void invalidateService(const pf::Ref<AFXBaseService>& service, std::function<void()> callback);
    // Whether the desktop client was restored; concurrent callers share one attempt.
    void handleSystemIntegrityViolation(std::function<void(bool restored)> callback);
    void fetchCurrentEnvironment(std::function<void(const pf::Ref<AFXEnvironment>&)> callback);
    void fetchCurrentCustomer(std::function<void(const pf::Ref<AFXCustomer>&)> callback);
    // The environment and customer last set (from the delegate or an announcement).
    pf::Ref<AFXEnvironment> currentEnvironment();
    pf::Ref<AFXCustomer> currentCustomer();

    // AFXEnvironmentAndCustomerFetching (for the network service), also system-management
    // shortcuts: asked of the system management service, which answers them when it is such a
    // fetcher. fetchEnvironmentWithID is not updated.
    void fetchEnvironmentWithID(const pf::Ref<AFXEnvironmentID>& environmentID, EnvironmentCallback callback) override;
    void fetchCustomerWithID(const pf::Ref<AFXCustomerID>& customerID, bool forceUpdate, CustomerCallback callback) override;

    // Adaptor delegates.
    void regularInterprocessClientAdaptorHandleSystemIntegrityViolation(AFXRegularInterprocessClientAdaptor& adaptor,
                                                                         std::function<void(bool)> callback) override;
    void didEstablishConnectionOfRegularInterprocessClientAdaptor(AFXRegularInterprocessClientAdaptor& adaptor,
                                                                  const pf::UUID& streamID) override;
    void didLooseConnectionOfRegularInterprocessClientAdaptor(AFXRegularInterprocessClientAdaptor& adaptor,
                                                              const pf::UUID& streamID) override;
    void regularInterprocessClientAdaptorPrepareForTermination(AFXRegularInterprocessClientAdaptor& adaptor,
                                                               std::function<void(bool)> callback) override;
    void regularInterprocessServerAdaptorPerformRequest(AFXRegularInterprocessServerAdaptor& adaptor,
                                                        const pf::Ref<AFXInterprocessRequest>& request,
                                                        AFXInterprocessRequest::ReportHandler reportHandler,
                                                        AFXInterprocessRequest::ResponseHandler responseHandler) override;
    void didEstablishConnectionOfRegularInterprocessServerAdaptor(AFXRegularInterprocessServerAdaptor& adaptor,
                                                                  const pf::UUID& streamID) override;
    void didLooseConnectionOfRegularInterprocessServerAdaptor(AFXRegularInterprocessServerAdaptor& adaptor,
                                                              const pf::UUID& streamID) override;

private:
    AFXServicesFactory(std::string tierName, pf::Ref<AFXNetworkService> networkService,
                       std::weak_ptr<AFXServicesFactoryDelegate> delegate, AFXServicesFactoryOptions options);
    void start(std::vector<AFXServiceClass> serviceClasses);
    std::weak_ptr<AFXServicesFactory> weakSelf();
    // Internal queue:
    void findOrMakeService(const pf::Ref<AFXServiceID>& serviceID, ServiceCallback callback);
    void pokeServicesWithIDs(std::vector<pf::Ref<AFXServiceID>> serviceIDs, std::function<void()> callback);
    void setCurrentEnvironment(pf::Ref<AFXEnvironment> environment, std::function<void()> completion);
    void setCurrentCustomer(pf::Ref<AFXCustomer> customer, std::function<void()> completion);
    void tellServicesNamed(const std::string& serviceName, const std::function<void(AFXBaseService&)>& tell);
    void askServicesForTermination(std::function<void(bool)> callback);
    void handleSystemIntegrityViolationWithAction(const pf::Ref<KTProactorAction>& action);
    void restoreDesktopClient(const pf::Ref<KTProactorAction>& action);
    void observeAnnouncements();
    // Calls `use` with the system management service as Interface, or `failed` with the error.
    template <class Interface>
    void withSystemManagementService(std::function<void(Interface&)> use, std::function<void(const pf::Ref<pf::Error>&)> failed);

    const std::string tierName_;
    pf::Ref<AFXNetworkService> networkService_;
    const std::weak_ptr<AFXServicesFactoryDelegate> delegate_;
    const AFXServicesFactoryOptions options_;
    const pf::Ref<AFXStatsdClient> statsdClient_;
    const pf::DispatchQueueRef internalQueue_;
    pf::Ref<AFXAnalyticsTracker> analyticsTracker_;
    pf::Ref<KTProactor> proactor_;
    std::map<std::string, AFXServiceClass> serviceClassesByServiceName_;         // fixed once started
    std::map<std::string, pf::Ref<AFXInterprocessAdaptor>> adaptorsByServiceName_;  // fixed once started
    std::vector<pf::NotificationToken> announcements_;
    // Internal queue:
    std::vector<pf::Ref<AFXBaseService>> services_;
    pf::Ref<AFXEnvironment> currentEnvironment_;
    pf::Ref<AFXCustomer> currentCustomer_;
    std::uint64_t restorationAttempt_ =
        0;  // the default restoration waiting for the client's answer
};
