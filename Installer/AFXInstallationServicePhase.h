#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Installer/AFXInstallationRecord.h"
#include "Installer/AFXInstallationUndo.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/ObservationToken.h"
#include "Platform/IPC/NotificationToken.h"
#include "SpecificTools/Services/AFXServicesFactoryDelegate.h"

// The service phase of one installation run: makes the services factory (state 4), connects
// to the client's system management service (is a customer signed in? which environment?)
// and to the environment's apps management service, fetches the app and its workflow, asks
// for the install unless the app is installed already and follows the workflow through its
// notifications (state 6), then prepares the app's resources (state 8) and finishes (state 9).
// A refused request, a workflow that stopped running without the app, one that stood still
// longer than the stall time-out, or a lost connection to the apps management service fail
// the installation in state 7; a missing service, environment, app or workflow in state 5.
//
// Thread rule: bound to the run's serial queue (asserted). Every answer of the services, the
// workflow's notifications and its fraction, the stall watch and the connection loss come
// back on that queue through a weak reference: when the run drops the phase (a stop, or a
// retry that connects afresh), whatever arrives later finds nobody and does nothing.
// The services factory's delegate calls hold no state and run on the factory's queues.
class AFXInstallationServicePhase
    : public AFXServicesFactoryDelegate,
      public std::enable_shared_from_this<AFXInstallationServicePhase> {
public:
    static std::shared_ptr<AFXInstallationServicePhase> make(
        std::int64_t appID, std::shared_ptr<AFXInstallationRecord> record,
        pf::DispatchQueueRef queue);
    ~AFXInstallationServicePhase() override;

    void start();
    // Asks the apps management service again for the app, its workflow and the install.
    // False when the phase has no apps management service.
    bool retryAppInstallation();
    // Follows nothing more; what the phase did stays for the undo.
    void end();
    // What a stop undoes of this phase's work.
    AFXInstallationUndo::Work undoWork() const;

    // AFXServicesFactoryDelegate: both asked of the factory's system-management shortcuts,
    // not updated; a failure answers none.
    void servicesFactoryFetchCurrentEnvironment(
        AFXServicesFactory& factory,
        std::function<void(const pf::Ref<AFXEnvironment>&)> callback) override;
    void servicesFactoryFetchCurrentCustomer(
        AFXServicesFactory& factory,
        std::function<void(const pf::Ref<AFXCustomer>&)> callback) override;

private:
    AFXInstallationServicePhase(std::int64_t appID, std::shared_ptr<AFXInstallationRecord> record,
                                pf::DispatchQueueRef queue);

    // A callback that runs `handler` on the phase's queue with the arguments, while the phase
    // lives.
    template <class Handler>
    auto onQueue(Handler handler);

    void didFetchSystemManagementService(const pf::Ref<AFXSystemManagementClient>& service,
                                         const pf::Ref<pf::Error>& error);
    void didFetchEnvironment(const pf::Ref<AFXEnvironment>& environment,
                             const pf::Ref<pf::Error>& error);
    void didFetchAppsManagementService(const pf::Ref<AFXAppsManagementClient>& service,
                                       const pf::Ref<pf::Error>& error);
    // The app, its workflow, and the install request unless the app is installed already.
    void continueWithAppsManagementService();
    void didFetchWorkflow(const pf::Ref<AFXAppWorkflow>& workflow);
    void installApp();
    void followWorkflow(const pf::Ref<AFXAppWorkflow>& workflow);
    // The workflow rules (not running, running with its fraction bound, installed → resources).
    void applyWorkflow(const pf::Ref<AFXAppWorkflow>& workflow);
    void stopFollowingWorkflowFraction();
    // (Re)starts the watch over the installing workflow; a workflow that does not change
    // before it ends fails the installation.
    void watchForStall();
    void stopWatchingForStall() { ++stallWatch_; }
    void stallWatchDidEnd(std::uint64_t watch);
    void appsManagementConnectionWasLost();
    // State 7 with `error` while the app was installing; with `stopAgentInstallation`, the
    // agent is first asked to stop this run's installation.
    void failInstallingApp(const pf::Ref<pf::Error>& error, bool stopAgentInstallation);
    void prepareResources();
    void failWithState(AFXInstallationState state, const pf::Ref<pf::Error>& error);

    const std::int64_t appID_;
    const std::shared_ptr<AFXInstallationRecord> record_;
    const pf::DispatchQueueRef queue_;

    // queue_
    pf::Ref<AFXServicesFactory> factory_;
    pf::Ref<AFXSystemManagementClient> systemManagementService_;
    pf::Ref<AFXAppsManagementClient> appsManagementService_;
    pf::Ref<AFXCodedApp> app_;
    pf::Ref<AFXAppInstance> appInstance_;
    // Names the install request this phase sent (empty until it sent one): a stop asks the
    // agent to stop only that installation.
    std::string installationIdentifier_;
    // The app reached "installed" after this phase's own install request had it installing.
    bool appInstalledByThisRun_ = false;
    bool sawWorkflowRunning_ = false;  // since the last install request
    std::uint64_t stallWatch_ =
        0;  // counts (re)starts of the stall watch; a stale one does nothing
    pf::NotificationToken workflowNotifications_;
    pf::ObservationToken workflowFractionObservation_;
};
