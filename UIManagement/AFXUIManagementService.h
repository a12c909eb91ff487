#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Set.h"
#include "SpecificTools/Catalogue/AFXAppInstance.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"
#include "SpecificTools/Catalogue/AFXRunningApplication.h"
#include "SpecificTools/Catalogue/AFXTeaserAppInstance.h"
#include "SpecificTools/Catalogue/AFXVendorAppInstance.h"
#include "SpecificTools/Customer/AFXCustomer.h"
#include "SpecificTools/Customer/AFXCustomerCredentials.h"
#include "SpecificTools/Interprocess/AFXRequestClassInfo.h"
#include "SpecificTools/Services/AFXManagementOperations.h"

// The operations of the desktop client's UI management service (one per machine): windows, user
// notifications and questions to the user.
// Thread rule: implementations are thread-safe and call back on any queue.
class AFXUIManagementService {
public:
    virtual ~AFXUIManagementService() = default;

    // The request classes of the service: both sides build their interfaces from them.
    static const AFXRequestClasses& requestClasses();

    virtual void fetchCredentialsWithAccountName(
        const std::string& accountName, const pf::Ref<AFXRunningApplication>& runningApplication,
        AFXResultCallback<pf::Ref<AFXCustomerCredentials>> callback) = 0;
    virtual void presentError(const pf::Ref<pf::Error>& error, AFXDoneCallback callback) = 0;
    virtual void presentUserNotificationOfKind(std::uint64_t kind) = 0;
    virtual void presentUserNotificationOfBrandNewApps(const pf::Set& brandNewApps) = 0;
    virtual void presentUserNotificationOfUpdatedApps(const pf::Set& updatedApps) = 0;
    virtual void proposeToUpdateRunningApplications(
        const pf::Set& runningApplications, bool showUserNotification,
        const pf::Data& additionalNotificationData,
        std::function<void(const std::optional<pf::Set>&)> callback) = 0;
    virtual void proposeToUninstallQuorixWithCallback(std::function<void(bool)> callback) = 0;
    virtual void pokeWithCallback(AFXDoneCallback callback) = 0;
    virtual void presentAboutWindowWithCallback(AFXDoneCallback callback) = 0;
    virtual void askUserForConsumptiveInternetUsageWithReason(
        std::uint64_t reason, std::function<void(bool)> callback) = 0;
    virtual void presentTerminationWindowWithReason(
        std::int64_t reason, std::function<void(bool, const std::optional<pf::Set>&)> callback) = 0;
    virtual void openOnlineHelpWithCallback(std::function<void(bool)> callback) = 0;
    virtual void openFeedbackFormWithCallback(AFXDoneCallback callback) = 0;
    virtual void openCustomerWebAccount(const pf::Ref<AFXCustomer>& customer,
                                        bool openAddPaymentPage,
                                        std::function<void(bool)> callback) = 0;
    virtual void changeStatusItemVisibilityToState(bool isVisible,
                                                   std::function<void(bool)> callback) = 0;
};
