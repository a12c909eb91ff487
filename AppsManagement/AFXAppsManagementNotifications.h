#pragma once

#include <functional>
#include <string_view>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Set.h"
#include "Platform/IPC/DistributedNotificationCenter.h"
#include "SpecificTools/Catalogue/AFXAppWorkflow.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"
#include "SpecificTools/Catalogue/AFXTeaserWorkflow.h"

// The apps management service's distributed notifications, and typed helpers to post and to
// read them. Any process of the user can post on the centre, so readers trust nothing: a
// payload is unarchived allowing only its own class, and a workflow notification counts only
// when its workflow is of the app being followed.

inline constexpr std::string_view AFXAppsManagementAppWorkflowChangedNotification =
    "com.quorix.app-workflow-changed";
inline constexpr std::string_view AFXAppsManagementAppWorkflowChangedNotificationWorkflowKey =
    "app_workflow";
inline constexpr std::string_view AFXAppsManagementTeaserAppWorkflowChangedNotification =
    "com.quorix.teaser-app-workflow-changed";
inline constexpr std::string_view AFXAppsManagementTeaserAppWorkflowChangedNotificationWorkflowKey =
    "teaser_app_workflow";
inline constexpr std::string_view AFXAppsManagementTeaserAppsChangedNotification =
    "com.quorix.apps-changed";
inline constexpr std::string_view AFXAppsManagementAppVendorInstancesChangedNotification =
    "com.quorix.app-vendor-instances-changed";
inline constexpr std::string_view AFXAppsManagementAppVendorInstancesChangedNotificationAppKey =
    "com.quorix.app";
inline constexpr std::string_view
    AFXAppsManagementAppVendorInstancesChangedNotificationVendorInstancesKey =
        "com.quorix.vendor-app-instances";
inline constexpr std::string_view AFXAppsManagementFinderSyncTriggerNotification =
    "com.quorix.finder-sync-trigger";
inline constexpr std::string_view AFXAppsManagementErrorDomain =
    "com.quorix.AppsManagementErrorDomain";

// --- The app workflow ----------------------------------------------------------------------

// Posts the workflow's change: its notification object, and its archive under "app_workflow".
bool AFXPostAppWorkflowChangedNotification(
    const pf::Ref<AFXAppWorkflow>& workflow, pf::Ref<pf::Error>* error = nullptr,
    pf::DistributedNotificationCenter& center = pf::DistributedNotificationCenter::defaultCenter());
// The workflow a notification carries when it is a workflow of the followed one's app (same
// app ID and notification object); null for anything else: another name, no or unreadable
// data, another class, another app.
pf::Ref<AFXAppWorkflow> AFXAppWorkflowFromChangedNotification(
    const pf::DistributedNotification& notification, const AFXAppWorkflow& followed);
// Follows the changes of `followed`'s app: `handler` gets each new workflow on `queue`.
[[nodiscard]] pf::NotificationToken AFXObserveAppWorkflowChanges(
    const pf::Ref<AFXAppWorkflow>& followed, pf::DispatchQueueRef queue,
    std::function<void(const pf::Ref<AFXAppWorkflow>&)> handler,
    pf::DistributedNotificationCenter& center = pf::DistributedNotificationCenter::defaultCenter());

// --- Teaser workflows, apps and vendor instances ----------------------------------------

bool AFXPostTeaserAppWorkflowChangedNotification(
    const pf::Ref<AFXTeaserWorkflow>& workflow, pf::Ref<pf::Error>* error = nullptr,
    pf::DistributedNotificationCenter& center = pf::DistributedNotificationCenter::defaultCenter());
// Null unless the notification carries a readable teaser workflow.
pf::Ref<AFXTeaserWorkflow> AFXTeaserAppWorkflowFromChangedNotification(
    const pf::DistributedNotification& notification);

bool AFXPostTeaserAppsChangedNotification(
    pf::DistributedNotificationCenter& center = pf::DistributedNotificationCenter::defaultCenter());
bool AFXPostFinderSyncTriggerNotification(
    pf::DistributedNotificationCenter& center = pf::DistributedNotificationCenter::defaultCenter());

// The app, and the set of its vendor instances, each archived under its key.
bool AFXPostAppVendorInstancesChangedNotification(
    const pf::Ref<AFXCodedApp>& app, const pf::Set& vendorInstances,
    pf::Ref<pf::Error>* error = nullptr,
    pf::DistributedNotificationCenter& center = pf::DistributedNotificationCenter::defaultCenter());
struct AFXAppVendorInstancesChange {
    pf::Ref<AFXCodedApp> app;
    pf::Set vendorInstances;  // of AFXVendorAppInstance
};
// Empty (no app) unless both parts are readable as their classes.
AFXAppVendorInstancesChange AFXAppVendorInstancesFromChangedNotification(
    const pf::DistributedNotification& notification);
