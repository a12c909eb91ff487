/*
 * Declares the fifteen UI management operations shared by the client proxy and by servers. Each
 * operation is virtual, and its default body calls afx::management::answerUnsupported with the
 * service name and its own function name, passing the callback when the operation has one. The
 * client overrides every operation to send a request, while a server subclass overrides only the
 * ones it serves. requestClasses is defined in AFXUIManagementRequests.cpp and returns the message
 * classes behind these operations.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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
#include "SpecificTools/Interprocess/AFXServiceNames.h"
#include "SpecificTools/Services/AFXManagementOperations.h"

// The operations of the desktop client's UI management service (one per machine): windows, user
// notifications and questions to the user.
// Thread rule: implementations are thread-safe and call back on any queue.
class AFXUIManagementService {
public:
    // Both the client's and the server's interprocessServiceName return this constant, so a change
    // here moves both sides together.
    static constexpr std::string_view serviceName = AFXUIManagementServiceName;
    // Lets an object be destroyed through a pointer to this interface.
    virtual ~AFXUIManagementService() = default;

    // The request classes of the service: both sides build their interfaces from them.
    static const AFXRequestClasses& requestClasses();

    // The parameter names are commented out because the default body ignores them. __func__
    // supplies the operation's own name for the unsupported answer.
    virtual void fetchCredentialsWithAccountName(
        const std::string& /*accountName*/,
        const pf::Ref<AFXRunningApplication>& /*runningApplication*/,
        AFXResultCallback<pf::Ref<AFXCustomerCredentials>> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void presentError(const pf::Ref<pf::Error>& /*error*/, AFXDoneCallback callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    // There is no callback here, so answerUnsupported gets only the service and function names,
    // and no answer travels back to the caller. The next two operations work the same way.
    virtual void presentUserNotificationOfKind(std::uint64_t /*kind*/) {
        afx::management::answerUnsupported(serviceName, __func__);
    }
    virtual void presentUserNotificationOfBrandNewApps(const pf::Set& /*brandNewApps*/) {
        afx::management::answerUnsupported(serviceName, __func__);
    }
    virtual void presentUserNotificationOfUpdatedApps(const pf::Set& /*updatedApps*/) {
        afx::management::answerUnsupported(serviceName, __func__);
    }
    virtual void proposeToUpdateRunningApplications(
        const pf::Set& /*runningApplications*/, bool /*showUserNotification*/,
        const pf::Data& /*additionalNotificationData*/,
        std::function<void(const std::optional<pf::Set>&)> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void proposeToUninstallQuorixWithCallback(std::function<void(bool)> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void pokeWithCallback(AFXDoneCallback callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void presentAboutWindowWithCallback(AFXDoneCallback callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void askUserForConsumptiveInternetUsageWithReason(std::uint64_t /*reason*/,
                                                              std::function<void(bool)> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    // reason is signed here, matching AFXPresentTerminationWindowRequest's int64 field, while the
    // internet-usage reason above is unsigned.
    virtual void presentTerminationWindowWithReason(
        std::int64_t /*reason*/,
        std::function<void(bool, const std::optional<pf::Set>&)> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void openOnlineHelpWithCallback(std::function<void(bool)> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void openFeedbackFormWithCallback(AFXDoneCallback callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void openCustomerWebAccount(const pf::Ref<AFXCustomer>& /*customer*/,
                                        bool /*openAddPaymentPage*/,
                                        std::function<void(bool)> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void changeStatusItemVisibilityToState(bool /*isVisible*/,
                                                   std::function<void(bool)> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
};
