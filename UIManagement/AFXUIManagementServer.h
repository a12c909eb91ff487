#pragma once

#include <string_view>

#include "SpecificTools/Interprocess/AFXGlobalServiceID.h"
#include "SpecificTools/Interprocess/AFXServiceNames.h"
#include "SpecificTools/Services/AFXRegularManagementServer.h"
#include "UIManagement/AFXUIManagementService.h"

// The base of the object that serves the UI management service: every operation answers the
// missing-service error (or its empty answer) until a subclass implements it.
// Thread rule: thread-safe; operations are called on the queues requests arrive on.
class AFXUIManagementServer : public AFXRegularManagementServer, public AFXUIManagementService {
    PF_DECLARE_CLASS(AFXUIManagementServer)

public:
    static std::string_view interprocessServiceName() { return AFXUIManagementServiceName; }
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
    AFXUIManagementServer() = default;
    // The error an operation the serving program does not implement answers with.
    pf::Ref<pf::Error> unsupportedOperation(std::string_view operation) const;
};
