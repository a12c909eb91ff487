/*
 * Posts and reads the distributed notifications that announce apps management changes across
 * processes. Payload objects travel keyed-archived as Data under a fixed userInfo key and are
 * unarchived only as the expected classes. A missing, non-Data or wrongly typed payload therefore
 * reads as null or as an empty change. App workflow notifications carry the workflow's
 * notification object and are checked against the workflow being followed. Teaser workflow
 * notifications carry no object and are not matched, and two notifications are payload-free
 * signals.
 */
#include "AppsManagement/AFXAppsManagementNotifications.h"

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "SpecificTools/Catalogue/AFXVendorAppInstance.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

namespace {

// The object archived under `key`, when it is of class T (or a subclass); null otherwise.
template <class T>
pf::Ref<T> archivedObjectUnderKey(const pf::DistributedNotification& notification,
                                  std::string_view key) {
    // A missing key and a value that is not Data both give null here, before any unarchiving.
    const pf::Data* data = notification.userInfo[key].data();
    if (!data)
        return nullptr;
    // Unarchiving asks for class T, so a payload of another class does not come back as a wrongly
    // typed object.
    return pf::KeyedUnarchiver::unarchivedObject<T>(data->span());
}

bool postArchive(std::string_view name, std::optional<std::string> object, std::string_view key,
                 const pf::Value& root, pf::Ref<pf::Error>* error,
                 pf::DistributedNotificationCenter& center) {
    // An empty archive counts as failure and nothing is posted; any error the archiver set stays
    // in error.
    const pf::Data bytes = pf::KeyedArchiver::archivedData(root, error);
    if (bytes.empty())
        return false;
    pf::Dictionary userInfo;
    // The archived payload is the only userInfo entry.
    userInfo.set(pf::Value(std::string(key)), pf::Value(bytes));
    return center.post(name, std::move(object), userInfo, true, error);
}

}  // namespace

bool AFXPostAppWorkflowChangedNotification(const pf::Ref<AFXAppWorkflow>& workflow,
                                           pf::Ref<pf::Error>* error,
                                           pf::DistributedNotificationCenter& center) {
    // The workflow's own notification object becomes the notification's object, which
    // AFXObserveAppWorkflowChanges registers for.
    return postArchive(AFXAppsManagementAppWorkflowChangedNotification,
                       workflow->objectForNotification(),
                       AFXAppsManagementAppWorkflowChangedNotificationWorkflowKey,
                       pf::Value(workflow), error, center);
}

pf::Ref<AFXAppWorkflow> AFXAppWorkflowFromChangedNotification(
    const pf::DistributedNotification& notification, const AFXAppWorkflow& followed) {
    // The name check lets callers pass any notification and get null for unrelated ones.
    if (notification.name != AFXAppsManagementAppWorkflowChangedNotification)
        return nullptr;
    const auto workflow = archivedObjectUnderKey<AFXAppWorkflow>(
        notification, AFXAppsManagementAppWorkflowChangedNotificationWorkflowKey);
    if (!workflow)
        return nullptr;
    // Both the app ID and the notification object must match the followed workflow. For example, a
    // workflow for app 7 arriving while app 9 is followed is logged and dropped.
    if (workflow->appID() != followed.appID() ||
        workflow->objectForNotification() != followed.objectForNotification()) {
        KT_LOG_INFO("Ignored a workflow notification of %@ while following %@",
                    workflow->objectForNotification(), followed.objectForNotification());
        return nullptr;
    }
    return workflow;
}

pf::NotificationToken AFXObserveAppWorkflowChanges(
    const pf::Ref<AFXAppWorkflow>& followed, pf::DispatchQueueRef queue,
    std::function<void(const pf::Ref<AFXAppWorkflow>&)> handler,
    pf::DistributedNotificationCenter& center) {
    // The observer is registered for the followed workflow's object, and each delivery is still
    // re-checked. Only workflows with the followed app ID and object reach handler.
    return center.addObserver(
        std::string(AFXAppsManagementAppWorkflowChangedNotification),
        followed->objectForNotification(), std::move(queue),
        [followed, handler = std::move(handler)](const pf::DistributedNotification& notification) {
            if (auto workflow = AFXAppWorkflowFromChangedNotification(notification, *followed))
                handler(workflow);
        });
}

bool AFXPostTeaserAppWorkflowChangedNotification(const pf::Ref<AFXTeaserWorkflow>& workflow,
                                                 pf::Ref<pf::Error>* error,
                                                 pf::DistributedNotificationCenter& center) {
    // No object is given, so the notification is not tied to one workflow, and the reader below
    // does no matching.
    return postArchive(AFXAppsManagementTeaserAppWorkflowChangedNotification, std::nullopt,
                       AFXAppsManagementTeaserAppWorkflowChangedNotificationWorkflowKey,
                       pf::Value(workflow), error, center);
}

pf::Ref<AFXTeaserWorkflow> AFXTeaserAppWorkflowFromChangedNotification(
    const pf::DistributedNotification& notification) {
    if (notification.name != AFXAppsManagementTeaserAppWorkflowChangedNotification)
        return nullptr;
    // Only the name and the payload class are checked; there is no filtering by app.
    return archivedObjectUnderKey<AFXTeaserWorkflow>(
        notification, AFXAppsManagementTeaserAppWorkflowChangedNotificationWorkflowKey);
}

bool AFXPostTeaserAppsChangedNotification(pf::DistributedNotificationCenter& center) {
    // This signal has no object and empty userInfo; no error slot is passed to the post.
    return center.post(AFXAppsManagementTeaserAppsChangedNotification, std::nullopt, {}, true);
}

bool AFXPostFinderSyncTriggerNotification(pf::DistributedNotificationCenter& center) {
    return center.post(AFXAppsManagementFinderSyncTriggerNotification, std::nullopt, {}, true);
}

bool AFXPostAppVendorInstancesChangedNotification(const pf::Ref<AFXCodedApp>& app,
                                                  const pf::Set& vendorInstances,
                                                  pf::Ref<pf::Error>* error,
                                                  pf::DistributedNotificationCenter& center) {
    // Both parts are archived with the same error slot before either result is checked.
    const pf::Data appBytes = pf::KeyedArchiver::archivedData(pf::Value(app), error);
    const pf::Data instanceBytes =
        pf::KeyedArchiver::archivedData(pf::Value(vendorInstances), error);
    // If either archive is empty, nothing is posted and false is returned.
    if (appBytes.empty() || instanceBytes.empty())
        return false;
    pf::Dictionary userInfo;
    userInfo.set(
        pf::Value(std::string(AFXAppsManagementAppVendorInstancesChangedNotificationAppKey)),
        pf::Value(appBytes));
    userInfo.set(pf::Value(std::string(
                     AFXAppsManagementAppVendorInstancesChangedNotificationVendorInstancesKey)),
                 pf::Value(instanceBytes));
    return center.post(AFXAppsManagementAppVendorInstancesChangedNotification, std::nullopt,
                       userInfo, true, error);
}

AFXAppVendorInstancesChange AFXAppVendorInstancesFromChangedNotification(
    const pf::DistributedNotification& notification) {
    if (notification.name != AFXAppsManagementAppVendorInstancesChangedNotification)
        return {};
    const auto app = archivedObjectUnderKey<AFXCodedApp>(
        notification, AFXAppsManagementAppVendorInstancesChangedNotificationAppKey);
    // The instances form a Set value rather than one object, so they are read as raw Data and
    // unarchived below with an explicit class list.
    const pf::Data* data =
        notification
            .userInfo[AFXAppsManagementAppVendorInstancesChangedNotificationVendorInstancesKey]
            .data();
    if (!app || !data)
        return {};
    // Only the Set class and AFXVendorAppInstance are allowed, so a set holding any other class
    // fails to decode.
    pf::ClassSet allowed(pf::Class::set());
    allowed.add(AFXVendorAppInstance::staticClass());
    const pf::Value instances = pf::KeyedUnarchiver::unarchivedValue(allowed, data->span());
    // A decoded value that is not a Set also gives an empty change.
    if (!instances.set())
        return {};
    return {app, *instances.set()};
}
