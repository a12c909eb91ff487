/*
 * Posts the desktop client's distributed notifications through the default center. Each public
 * method builds a user-info dictionary and passes it to one shared post helper, which sends no
 * object with the notification.
 */
#include "DesktopClient/Services/AFXDesktopClientAnnouncements.h"

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/IPC/DistributedNotificationCenter.h"
#include "SpecificTools/Customer/AFXCustomerSecureSerialization.h"
#include "SpecificTools/Environment/AFXSecureSerialization.h"
#include "SpecificTools/Services/AFXServicesFactory.h"

namespace {

bool post(std::string_view name, const pf::Dictionary& userInfo, bool deliverImmediately,
          pf::Ref<pf::Error>* error) {
    // The notification carries no object, so only its name and user info mean anything.
    return pf::DistributedNotificationCenter::defaultCenter().post(name, std::nullopt, userInfo,
                                                                   deliverImmediately, error);
}

}  // namespace

bool AFXDesktopClientAnnouncements::postCurrentCustomerChanged(const pf::Ref<AFXCustomer>& customer,
                                                               pf::Ref<pf::Error>* error) {
    pf::Dictionary userInfo;
    // A null customer still posts the notification, but with empty user info.
    if (customer) {
        userInfo.set(
            pf::Value(AFXSystemManagementCurrentCustomerChangedNotificationCustomerSecureDataKey),
            pf::Value(AFXCustomerGetSecureSerialization(customer)));
        userInfo.set(
            pf::Value(AFXSystemManagementCurrentCustomerChangedNotificationCustomerIDDataKey),
            pf::Value(pf::KeyedArchiver::archivedData(pf::Value(customer->identifier()))));
    }
    return post(AFXSystemManagementCurrentCustomerChangedNotification, userInfo, false, error);
}

bool AFXDesktopClientAnnouncements::postCurrentEnvironmentChanged(
    const pf::Ref<AFXEnvironment>& environment, pf::Ref<pf::Error>* error) {
    pf::Dictionary userInfo;
    // A null environment still posts the notification, but with empty user info.
    if (environment) {
        userInfo.set(
            pf::Value(
                AFXSystemManagementCurrentEnvironmentChangedNotificationEnvironmentSecureDataKey),
            pf::Value(AFXEnvironmentGetSecureSerialization(environment)));
        userInfo.set(
            pf::Value(AFXSystemManagementCurrentEnvironmentChangedNotificationEnvironmentIDDataKey),
            pf::Value(pf::KeyedArchiver::archivedData(pf::Value(environment->identifier()))));
    }
    return post(AFXSystemManagementCurrentEnvironmentChangedNotification, userInfo, false, error);
}

bool AFXDesktopClientAnnouncements::postSystemIntegrityRestoration(bool didRestore,
                                                                   pf::Ref<pf::Error>* error) {
    const pf::Dictionary userInfo{
        {pf::Value(AFXServicesFactoryDidHandleSystemIntegrityRestorationNotificationDidRestoreKey),
         pf::Value(didRestore)}};
    // This is the only announcement that asks for immediate delivery; the customer and environment
    // changes pass false.
    return post(AFXServicesFactoryDidHandleSystemIntegrityRestorationNotification, userInfo, true,
                error);
}
