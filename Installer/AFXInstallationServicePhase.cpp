/*
 * Runs one installation run's service phase as a chain of asynchronous steps on one serial queue.
 * start makes the services factory and fetches the system management service. Its answer leads to
 * the customer and the environment, the environment leads to the apps management service, and that
 * service leads to the app, its workflow and the install request. Each answer comes back through
 * onQueue, which holds only a weak reference. Every workflow state passes through applyWorkflow,
 * which moves the record between installing, failed and preparing resources. A stall-watch counter
 * and a seen-running flag decide when a quiet or idle workflow fails the run, and undoWork hands
 * what was set up to AFXInstallationUndo.
 */
#include "Installer/AFXInstallationServicePhase.h"

#include <type_traits>
#include <utility>

#include "AppsManagement/AFXAppsManagementClient.h"
#include "AppsManagement/AFXAppsManagementNotifications.h"
#include "Installer/AFXInstallationManager.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Net/URLError.h"
#include "SpecificTools/Catalogue/AFXAppInstance.h"
#include "SpecificTools/Catalogue/AFXAppWorkflow.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "SpecificTools/Errors/AFXNetworkErrorTranslation.h"
#include "SpecificTools/Services/AFXServicesFactory.h"
#include "SystemManagement/AFXSystemManagementClient.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

namespace {

using Fraction = AFXInstallationRecord::Fraction;
using Values = AFXInstallationRecord::Values;
using ServiceResult = AFXServicesFactory::ServiceResult;

// The service a factory answered, of the class asked for; else the error (a missing one
// when the answer was of another class).
template <class Service>
std::pair<pf::Ref<Service>, pf::Ref<pf::Error>> serviceOf(const ServiceResult& result,
                                                          const char* kind) {
    // An error answer passes its own error through, and a value of another class becomes a
    // missing-object error naming `kind`. So a null service is always paired with an error, and
    // callers only need to test the service.
    if (!result.hasValue())
        return {nullptr, result.error()};
    auto service = std::dynamic_pointer_cast<Service>(result.value());
    if (!service)
        return {nullptr, afx_makeErrorOfMissingObjectOfKind(kind)};
    return {service, nullptr};
}

}  // namespace

// The constructor is private and the phase is always owned by a shared_ptr from the start, because
// weak_from_this and shared_from_this in onQueue and start only work once a shared_ptr holds the
// object.
std::shared_ptr<AFXInstallationServicePhase> AFXInstallationServicePhase::make(
    std::int64_t appID, std::shared_ptr<AFXInstallationRecord> record, pf::DispatchQueueRef queue) {
    return std::shared_ptr<AFXInstallationServicePhase>(
        new AFXInstallationServicePhase(appID, std::move(record), std::move(queue)));
}

AFXInstallationServicePhase::AFXInstallationServicePhase(
    std::int64_t appID, std::shared_ptr<AFXInstallationRecord> record, pf::DispatchQueueRef queue)
    : appID_(appID), record_(std::move(record)), queue_(std::move(queue)) {}

// Both tokens are invalidated so the workflow's notifications and fraction observer stop calling
// into a phase that is going away. The stall watch needs nothing here, since its block holds only
// a weak reference.
AFXInstallationServicePhase::~AFXInstallationServicePhase() {
    workflowFractionObservation_.invalidate();
    workflowNotifications_.invalidate();
}

template <class Handler>
auto AFXInstallationServicePhase::onQueue(Handler handler) {
    // Each argument is copied as its decayed type into the queued block, because the caller's
    // references need not outlive the hop to the queue. Example: a const ServiceResult& arriving
    // on the factory's queue is copied, queued, and later handed to the handler as a reference to
    // that copy, only if the weak reference still locks.
    return [weak = weak_from_this(), queue = queue_,
            handler = std::move(handler)](const auto&... args) {
        queue->async([weak, handler, ... copies = std::decay_t<decltype(args)>(args)] {
            if (const auto self = weak.lock())
                handler(*self, copies...);
        });
    };
}

void AFXInstallationServicePhase::start() {
    // Must run on the phase's queue. The factory gets the phase as delegate through a weak_ptr, so
    // it does not keep the phase alive. The record holds the factory before its state reads 4.
    queue_->assertCurrent();
    factory_ = AFXServicesFactory::make(
        {AFXRegularManagementClient::serviceClass<AFXSystemManagementClient>(),
         AFXRegularManagementClient::serviceClass<AFXAppsManagementClient>()},
        AFXInstallationManager::kServicesTierName,
        std::weak_ptr<AFXServicesFactoryDelegate>(shared_from_this()));
    record_->set(&Values::servicesFactory, factory_);
    record_->setState(AFXInstallationStateConnectingServices);
    // First link of the chain; its answer goes on only if the phase still lives when it reaches
    // the queue.
    factory_->fetchSystemManagementService(
        onQueue([](AFXInstallationServicePhase& self, const ServiceResult& result) {
            const auto [service, error] =
                serviceOf<AFXSystemManagementClient>(result, "AFXSystemManagementClient");
            self.didFetchSystemManagementService(service, error);
        }));
}

void AFXInstallationServicePhase::didFetchSystemManagementService(
    const pf::Ref<AFXSystemManagementClient>& service, const pf::Ref<pf::Error>& error) {
    // serviceOf pairs every null service with an error, so the failure always carries one.
    if (!service)
        return failWithState(AFXInstallationStateConnectingServicesFailed, error);
    systemManagementService_ = service;
    record_->set(&Values::systemManagementService, service);
    // Preparation reaches 0.7 here and 1.0 once the apps management service is in hand, in
    // continueWithAppsManagementService.
    record_->setFraction(Fraction::Preparation, 0.7);
    // Whether a customer is signed in decides whether the app may be launched at the end;
    // a failure here does not stop the installation.
    service->fetchCurrentCustomerUpdated(
        true, false, nullptr, 1,
        onQueue([](AFXInstallationServicePhase& self,
                   const KTValueOrError<pf::Ref<AFXCustomer>>& result) {
            // True only when the answer holds a non-null customer; an error or an empty answer
            // leaves it false. Nothing in the chain waits for this request, which runs beside the
            // environment request.
            self.record_->set(&Values::canLaunchApp,
                              result.hasValue() && result.value() != nullptr);
        }));
    // The environment decides which apps management service is fetched, so its failure, unlike the
    // customer's, ends the run in state 5.
    service->fetchCurrentEnvironmentUpdated(
        false, onQueue([](AFXInstallationServicePhase& self,
                          const KTValueOrError<pf::Ref<AFXEnvironment>>& result) {
            self.didFetchEnvironment(result.hasValue() ? result.value() : nullptr,
                                     result.hasValue() ? nullptr : result.error());
        }));
}

void AFXInstallationServicePhase::didFetchEnvironment(const pf::Ref<AFXEnvironment>& environment,
                                                      const pf::Ref<pf::Error>& error) {
    if (error)
        return failWithState(AFXInstallationStateConnectingServicesFailed, error);
    // An answer with neither error nor environment still fails, with a missing-object error, so
    // failWithState never gets a null error from here.
    if (!environment) {
        return failWithState(AFXInstallationStateConnectingServicesFailed,
                             afx_makeErrorOfMissingObjectOfKind("AFXEnvironment"));
    }
    // Asks for the service bound to this environment's identifier; serviceOf again turns a wrong
    // class into a missing-object error.
    factory_->fetchAppsManagementServiceForEnvironmentID(
        environment->identifier(),
        onQueue([](AFXInstallationServicePhase& self, const ServiceResult& result) {
            const auto [service, error] =
                serviceOf<AFXAppsManagementClient>(result, "AFXAppsManagementClient");
            self.didFetchAppsManagementService(service, error);
        }));
}

void AFXInstallationServicePhase::didFetchAppsManagementService(
    const pf::Ref<AFXAppsManagementClient>& service, const pf::Ref<pf::Error>& error) {
    if (!service)
        return failWithState(AFXInstallationStateConnectingServicesFailed, error);
    appsManagementService_ = service;
    record_->set(&Values::appsManagementService, service);
    // A lost connection is moved onto the queue and only fails the run while the app is
    // installing.
    service->setConnectionLossHandler(
        onQueue([](AFXInstallationServicePhase& self) { self.appsManagementConnectionWasLost(); }));
    // The service is stored before continuing because retryAppInstallation repeats from this point
    // with the stored service.
    continueWithAppsManagementService();
}

bool AFXInstallationServicePhase::retryAppInstallation() {
    queue_->assertCurrent();
    // Retry restarts at the app fetch with the stored service and does not reconnect; with no
    // service stored yet there is nothing to restart from.
    if (!appsManagementService_)
        return false;
    continueWithAppsManagementService();
    return true;
}

void AFXInstallationServicePhase::continueWithAppsManagementService() {
    // Preparation is complete and the installation fraction starts again at 0 on every attempt,
    // retries included.
    record_->setFraction(Fraction::Preparation, 1.0);
    record_->setFraction(Fraction::AppInstallation, 0.0);
    // Two nested fetches: first the app by appID_, then its workflow, and either failure ends in
    // state 5. The inner handler's `phase` is the same object as `self`.
    appsManagementService_->fetchAppWithID(
        appID_, onQueue([](AFXInstallationServicePhase& self,
                           const KTValueOrError<pf::Ref<AFXCodedApp>>& app) {
            if (!app.hasValue())
                return self.failWithState(AFXInstallationStateConnectingServicesFailed,
                                          app.error());
            // Stored before the workflow fetch because installApp, prepareResources and undoWork
            // read app_.
            self.app_ = app.value();
            self.record_->set(&Values::app, self.app_);
            self.appsManagementService_->fetchAppWorkflowForApp(
                self.app_,
                self.onQueue([](AFXInstallationServicePhase& phase,
                                const KTValueOrError<pf::Ref<AFXAppWorkflow>>& workflow) {
                    if (!workflow.hasValue()) {
                        return phase.failWithState(AFXInstallationStateConnectingServicesFailed,
                                                   workflow.error());
                    }
                    phase.didFetchWorkflow(workflow.value());
                }));
        }));
}

void AFXInstallationServicePhase::didFetchWorkflow(const pf::Ref<AFXAppWorkflow>& workflow) {
    // Workflows are applied on this queue, one after the other, whether they come from this
    // answer or from the notifications.
    followWorkflow(workflow);
    // Observation starts before the first apply, so a change after this answer is not missed,
    // while applying the answer covers the current state. An installed workflow gets no install
    // request and goes through applyWorkflow straight to resource preparation.
    applyWorkflow(workflow);
    if (workflow->state() != AFXAppWorkflowState::Installed)
        installApp();
}

void AFXInstallationServicePhase::installApp() {
    // Every request clears the running flag and gets a fresh identifier. An idle report from
    // before this request's workflow runs then does not count as a failure, and a stop names only
    // this request.
    sawWorkflowRunning_ = false;
    installationIdentifier_ = pf::UUID::random().string();
    record_->setState(AFXInstallationStateInstallingApp);
    // If no installing notification restarts the watch within the record's workflowStallTimeout,
    // stallWatchDidEnd fails the run.
    watchForStall();
    appsManagementService_->installVendorApp(
        app_, false, installationIdentifier_,
        onQueue([](AFXInstallationServicePhase& self,
                   const KTValueOrError<pf::Ref<AFXAppInstance>>& instance) {
            // Success only records the instance, since completion comes from the workflow reaching
            // installed. A failure counts only while the state is still 6, so an answer after the
            // workflow already failed or finished changes nothing.
            if (instance.hasValue()) {
                self.appInstance_ = instance.value();
                self.record_->set(&Values::appInstance, self.appInstance_);
            } else if (self.record_->state() == AFXInstallationStateInstallingApp) {
                self.failInstallingApp(instance.error(), false);
            }
        }));
}

void AFXInstallationServicePhase::followWorkflow(const pf::Ref<AFXAppWorkflow>& workflow) {
    // Replaces any earlier token, so after a retry only the latest workflow is followed. The
    // observer is given queue_ directly, so the callback needs only the weak reference.
    workflowNotifications_ = AFXObserveAppWorkflowChanges(
        workflow, queue_, [weak = weak_from_this()](const pf::Ref<AFXAppWorkflow>& changed) {
            if (const auto self = weak.lock())
                self->applyWorkflow(changed);
        });
}

void AFXInstallationServicePhase::applyWorkflow(const pf::Ref<AFXAppWorkflow>& workflow) {
    switch (workflow->state()) {
        // Idle, in state 7, only resets the fraction. While installing, it fails the run only if
        // this request's workflow was seen running. Example: request sent (flag false), idle is
        // ignored; then installing sets the flag, and a later idle fails the run.
        case AFXAppWorkflowState::Idle: {
            stopFollowingWorkflowFraction();
            const AFXInstallationState current = record_->state();
            if (current == AFXInstallationStateAppInstallationFailed) {
                record_->setFraction(Fraction::AppInstallation, 0.0);
            } else if (current == AFXInstallationStateInstallingApp && sawWorkflowRunning_) {
                // The installation ended without the app: a failed installation, reported
                // in state 7 with the fraction back at 0 and the reason the agent gave.
                failInstallingApp(workflow->error()
                                      ? workflow->error()
                                      : afx_didFailToInstallVendorAppForUnknownReason(),
                                  false);
            }
            return;
        }
        case AFXAppWorkflowState::Installing: {
            // The previous fraction observation is dropped first so only one observer is live; the
            // stall watch restarts only in state 6, since each installing report counts as
            // progress.
            stopFollowingWorkflowFraction();
            sawWorkflowRunning_ = true;
            if (record_->state() == AFXInstallationStateInstallingApp)
                watchForStall();
            record_->set(&Values::appWorkflow, workflow);
            // The key-value callback is routed through onQueue so the record changes only on the
            // queue. The current fraction is then set directly, without waiting for the first
            // change.
            workflowFractionObservation_ = workflow->addObserver(
                "fractionCompleted", pf::ObservingOptions::New,
                [follow = onQueue([](AFXInstallationServicePhase& self, double fraction) {
                     self.record_->setFraction(Fraction::AppInstallation, fraction);
                 })](const pf::Ref<pf::Object>&, const std::string&,
                     const pf::KeyValueChange& change) { follow(change.newValue.doubleValue()); });
            record_->setFraction(Fraction::AppInstallation, workflow->fractionCompleted());
            return;
        }
        case AFXAppWorkflowState::Installed: {
            stopFollowingWorkflowFraction();
            stopWatchingForStall();
            const AFXInstallationState current = record_->state();
            // Resources are prepared once per run, however often "installed" is told.
            if (current == AFXInstallationStatePreparingResources ||
                current == AFXInstallationStateFinished)
                return;
            // appInstalledByThisRun_ is set only when this phase's own request had the workflow
            // running. An app found installed at the first answer arrives here with the flag
            // false, so undoWork leaves it in place.
            if (current == AFXInstallationStateInstallingApp && sawWorkflowRunning_ &&
                !installationIdentifier_.empty()) {
                appInstalledByThisRun_ = true;
            }
            record_->setFraction(Fraction::AppInstallation, 1.0);
            prepareResources();
            return;
        }
    }
}

void AFXInstallationServicePhase::stopFollowingWorkflowFraction() {
    // Clearing appWorkflow in the record together with the observation keeps the record from
    // showing a workflow whose fraction is no longer followed.
    workflowFractionObservation_.invalidate();
    record_->set(&Values::appWorkflow, pf::Ref<AFXAppWorkflow>());
}

void AFXInstallationServicePhase::watchForStall() {
    // Each start bumps the counter and captures the new value, and stopWatchingForStall bumps it
    // too. Example: watches 3 and 4 started; when 3's timer fires stallWatch_ is 4, so it does
    // nothing.
    const std::uint64_t watch = ++stallWatch_;
    queue_->asyncAfter(pf::dispatchTimeAfter(record_->get(&Values::workflowStallTimeout)),
                       [weak = weak_from_this(), watch] {
                           if (const auto self = weak.lock())
                               self->stallWatchDidEnd(watch);
                       });
}

void AFXInstallationServicePhase::stallWatchDidEnd(std::uint64_t watch) {
    // Only the latest watch counts, and only while still installing; any other state means the
    // workflow ended or failed in the meantime.
    if (watch != stallWatch_ || record_->state() != AFXInstallationStateInstallingApp)
        return;
    KT_LOG_ERROR("The vendor app's installation made no progress for %lld ms",
                 static_cast<long long>(record_->get(&Values::workflowStallTimeout).count()));
    // The transfer stood still: the network's time-out, in the catalogue's words.
    failInstallingApp(afx_interpretNetworkResponse(nullptr, "v1/vendor-app-archive",
                                                   pf::urlError(pf::URLErrorCode::TimedOut)),
                      true);
}

void AFXInstallationServicePhase::appsManagementConnectionWasLost() {
    // A loss before or after state 6 is ignored here.
    if (record_->state() != AFXInstallationStateInstallingApp)
        return;
    KT_LOG_ERROR(
        "The connection to the apps management service was lost while the app was installing");
    failInstallingApp(
        pf::Error::make(std::string(AFXDefaultErrorDomain), AFXErrorCodeInterprocessConnectionLost),
        false);
}

void AFXInstallationServicePhase::failInstallingApp(const pf::Ref<pf::Error>& error,
                                                    bool stopAgentInstallation) {
    // The watch and the fraction observation stop first, so neither a late timer nor a fraction
    // change touches the record after the failure.
    stopWatchingForStall();
    stopFollowingWorkflowFraction();
    sawWorkflowRunning_ = false;
    // The stop needs service, app and identifier; its outcome is only logged and does not change
    // the failure.
    if (stopAgentInstallation && appsManagementService_ && app_ &&
        !installationIdentifier_.empty()) {
        appsManagementService_->stopInstallVendorApp(
            app_, installationIdentifier_, [](const pf::Ref<pf::Error>& failure) {
                if (failure)
                    KT_LOG_ERROR("Stopping the stalled installation failed: %@", failure);
            });
    }
    record_->setState(AFXInstallationStateAppInstallationFailed);
    record_->setFraction(Fraction::AppInstallation, 0.0);
    record_->finishWithError(error);
}

void AFXInstallationServicePhase::prepareResources() {
    // Progress is reported under ResourcesPreparation through the first callback. The second
    // callback finishes the run in state 9 with success even when preparation failed, which is
    // only logged.
    record_->setState(AFXInstallationStatePreparingResources);
    if (!appsManagementService_ || !app_)
        return;
    appsManagementService_->prepareResourcesForApp(
        app_, AFXInstallationManager::kResourcesPriority,
        onQueue([](AFXInstallationServicePhase& self, double fraction) {
            self.record_->setFraction(Fraction::ResourcesPreparation, fraction);
        }),
        onQueue([](AFXInstallationServicePhase& self, const KTValueOrError<pf::Set>& resources) {
            // The app is installed whether or not its artwork arrived.
            if (!resources.hasValue())
                KT_LOG_ERROR("Preparing the app's resources failed: %@", resources.error());
            KT_LOG_INFO("App %lld is installed", static_cast<long long>(self.appID_));
            self.record_->setState(AFXInstallationStateFinished);
            self.record_->setFraction(Fraction::ResourcesPreparation, 1.0);
            self.record_->finishWithSuccess();
        }));
}

void AFXInstallationServicePhase::failWithState(AFXInstallationState state,
                                                const pf::Ref<pf::Error>& error) {
    // Used for the connection failures of state 5; unlike failInstallingApp it leaves fractions,
    // watches and observations as they are.
    record_->setState(state);
    record_->finishWithError(error);
}

void AFXInstallationServicePhase::end() {
    // The stored services, app, instance and identifier remain after this, so undoWork can still
    // report them.
    queue_->assertCurrent();
    workflowNotifications_.invalidate();
    workflowFractionObservation_.invalidate();
    stopWatchingForStall();
}

AFXInstallationUndo::Work AFXInstallationServicePhase::undoWork() const {
    // Copies references only. A request that was sent but did not complete yields an identifier
    // without installedApp, and the undo treats that as an installation to stop.
    AFXInstallationUndo::Work work;
    work.appsManagementService = appsManagementService_;
    work.systemManagementService = systemManagementService_;
    work.app = app_;
    work.installationIdentifier = installationIdentifier_;
    // Only an app this run installed is deleted: one found installed stays.
    if (appInstalledByThisRun_)
        work.installedApp = appInstance_;
    return work;
}

// --- Services factory delegate -----------------------------------------------------------

void AFXInstallationServicePhase::servicesFactoryFetchCurrentEnvironment(
    AFXServicesFactory& factory, std::function<void(const pf::Ref<AFXEnvironment>&)> callback) {
    // Answers with the environment or null; any error is dropped, as the delegate's callback takes
    // only a value.
    factory.fetchCurrentEnvironmentUpdated(
        false, [callback](const KTValueOrError<pf::Ref<AFXEnvironment>>& result) {
            callback(result.hasValue() ? result.value() : nullptr);
        });
}

void AFXInstallationServicePhase::servicesFactoryFetchCurrentCustomer(
    AFXServicesFactory& factory, std::function<void(const pf::Ref<AFXCustomer>&)> callback) {
    // Same shape for the customer: null on failure, the error dropped.
    factory.fetchCurrentCustomerUpdated(
        false, false, nullptr, 0, [callback](const KTValueOrError<pf::Ref<AFXCustomer>>& result) {
            callback(result.hasValue() ? result.value() : nullptr);
        });
}
