/*
 * Declares the client proxy for the UI management service. It inherits transport from
 * AFXRegularManagementClient and the operation set from AFXUIManagementService, and overrides all
 * fifteen operations, so none falls through to the service's unsupported defaults. The static
 * service name and ID class tell the base which service to reach and what kind of ID to stamp on
 * requests. clientRequestClasses gives the base the same request catalogue the server uses, so
 * both sides code the same message classes.
 */
#pragma once

#include <string_view>

#include "SpecificTools/Interprocess/AFXGlobalServiceID.h"
#include "SpecificTools/Interprocess/AFXServiceNames.h"
#include "SpecificTools/Services/AFXRegularManagementClient.h"
#include "UIManagement/AFXUIManagementService.h"

// The typed client of the UI management service. Each operation sends one request; callbacks of
// plain values get false or null when the request fails.
// Thread rule: thread-safe; callbacks run on the queue the answer arrives on.
class AFXUIManagementClient : public AFXRegularManagementClient, public AFXUIManagementService {
    PF_DECLARE_CLASS(AFXUIManagementClient)

public:
    // Returns the service's shared constant, the same one the server returns, so client and server
    // meet under one name.
    static std::string_view interprocessServiceName() { return serviceName; }
    // The ID kind is AFXGlobalServiceID, matching the class the request base allows for its
    // serviceID property. A request naming another ID kind is refused.
    static const pf::Class& serviceIDClass() { return AFXGlobalServiceID::staticClass(); }

    void fetchCredentialsWithAccountName(
        const std::string& accountName, const pf::Ref<AFXRunningApplication>& runningApplication,
        AFXResultCallback<pf::Ref<AFXCustomerCredentials>> callback) override;
    void presentError(const pf::Ref<pf::Error>& error, AFXDoneCallback callback) override;
    void presentUserNotificationOfKind(std::uint64_t kind) override;
    void presentUserNotificationOfBrandNewApps(const pf::Set& brandNewApps) override;
    void presentUserNotificationOfUpdatedApps(const pf::Set& updatedApps) override;
    void proposeToUpdateRunningApplications(
        const pf::Set& runningApplications, bool showUserNotification,
        const pf::Data& additionalNotificationData,
        std::function<void(const std::optional<pf::Set>&)> callback) override;
    void proposeToUninstallQuorixWithCallback(std::function<void(bool)> callback) override;
    void pokeWithCallback(AFXDoneCallback callback) override;
    void presentAboutWindowWithCallback(AFXDoneCallback callback) override;
    void askUserForConsumptiveInternetUsageWithReason(std::uint64_t reason,
                                                      std::function<void(bool)> callback) override;
    void presentTerminationWindowWithReason(
        std::int64_t reason,
        std::function<void(bool, const std::optional<pf::Set>&)> callback) override;
    void openOnlineHelpWithCallback(std::function<void(bool)> callback) override;
    void openFeedbackFormWithCallback(AFXDoneCallback callback) override;
    void openCustomerWebAccount(const pf::Ref<AFXCustomer>& customer, bool openAddPaymentPage,
                                std::function<void(bool)> callback) override;
    void changeStatusItemVisibilityToState(bool isVisible,
                                           std::function<void(bool)> callback) override;

protected:
    // Forwards to the shared catalogue built from AFXUIManagementRequests, so a request class is
    // sendable only once it is listed there.
    const AFXRequestClasses& clientRequestClasses() const override { return requestClasses(); }
};
