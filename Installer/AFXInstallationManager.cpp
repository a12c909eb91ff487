/*
 * Turns install, retry, stop and restart requests into blocks on the internal queue. Each block
 * first locks the manager through a weak reference, so a request is dropped once the manager is
 * gone. Each then passes through afterStops, which holds it back while any stop is still undoing.
 * stopDidFinish replays the held operations in order once the stopped run reports its summary.
 * startRun stores the callbacks in the record before it makes the run, and stopRun clears them
 * before stopping it, so restart must read them back first. The getters and setters only forward
 * to the shared record that the run publishes into.
 */
#include "Installer/AFXInstallationManager.h"

#include <string>
#include <utility>

#include "Installer/AFXInstallationRecord.h"
#include "Installer/AFXInstallationRun.h"
#include "Installer/AFXInstalledAppLaunch.h"
#include "SpecificTools/AppInstallation/AFXInstalledAppDiscovery.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"

PF_DEFINE_CLASS(AFXInstallationManager, pf::Object)

namespace {

using Fraction = AFXInstallationRecord::Fraction;
using Values = AFXInstallationRecord::Values;

}  // namespace

pf::Ref<AFXInstallationManager> AFXInstallationManager::makeWithAppID(std::int64_t appID) {
    return pf::make<AFXInstallationManager>(appID);
}

// Computed once here and handed to every run, so a client that an earlier run of this manager
// brought still counts as not installed before.
AFXInstallationManager::AFXInstallationManager(std::int64_t appID)
    : appID_(appID),
      internalQueue_(KTBuildInternalDispatchQueue("installation-manager-internal")),
      quorixWasInstalledBefore_(AFXCheckIfAppWithBundleIDInstalledIgnoringPaths(
          kDesktopClientBundleIdentifier, AFXDetectIgnoredPathsForDesktopClient())),
      record_(AFXInstallationRecord::make(kWorkflowStallTimeout)) {}

// The current run goes with the manager: its phases are cancelled and its downloader stops.
AFXInstallationManager::~AFXInstallationManager() = default;

// shared_from_this needs an owning reference to exist, so this cannot be used from the
// constructor; every queued block below captures only a weak reference made from it.
pf::Ref<AFXInstallationManager> AFXInstallationManager::self() {
    return std::static_pointer_cast<AFXInstallationManager>(shared_from_this());
}

// --- The record --------------------------------------------------------------------------

const pf::DispatchQueueRef& AFXInstallationManager::variablesQueue() const {
    return record_->queue();
}

// These accessors go through the record rather than internalQueue_, so they answer from any thread
// and may see a run between two of its steps.
AFXInstallationState AFXInstallationManager::state() const {
    return record_->state();
}
void AFXInstallationManager::setState(AFXInstallationState state) {
    record_->setState(state);
}
double AFXInstallationManager::downloadingProgress() const {
    return record_->fraction(Fraction::Downloading);
}
void AFXInstallationManager::setDownloadingProgress(double fraction) {
    record_->setFraction(Fraction::Downloading, fraction);
}
double AFXInstallationManager::preparationProgress() const {
    return record_->fraction(Fraction::Preparation);
}
void AFXInstallationManager::setPreparationProgress(double fraction) {
    record_->setFraction(Fraction::Preparation, fraction);
}
double AFXInstallationManager::appInstallationProgress() const {
    return record_->fraction(Fraction::AppInstallation);
}
void AFXInstallationManager::setAppInstallationProgress(double fraction) {
    record_->setFraction(Fraction::AppInstallation, fraction);
}
double AFXInstallationManager::resourcesPreparationProgress() const {
    return record_->fraction(Fraction::ResourcesPreparation);
}
void AFXInstallationManager::setResourcesPreparationProgress(double fraction) {
    record_->setFraction(Fraction::ResourcesPreparation, fraction);
}
double AFXInstallationManager::progress() const {
    return record_->progress();
}

bool AFXInstallationManager::canLaunchApp() const {
    return record_->get(&Values::canLaunchApp);
}
pf::Ref<AFXDownloaderWorkflow> AFXInstallationManager::downloaderWorflow() const {
    return record_->get(&Values::downloader);
}
std::optional<pf::URL> AFXInstallationManager::desktopClientURL() const {
    return record_->get(&Values::desktopClientURL);
}
pf::Ref<AFXServicesFactory> AFXInstallationManager::servicesFactory() const {
    return record_->get(&Values::servicesFactory);
}
pf::Ref<AFXSystemManagementClient> AFXInstallationManager::systemManagamentService() const {
    return record_->get(&Values::systemManagementService);
}
pf::Ref<AFXAppsManagementClient> AFXInstallationManager::appsManagementService() const {
    return record_->get(&Values::appsManagementService);
}
pf::Ref<AFXCodedApp> AFXInstallationManager::app() const {
    return record_->get(&Values::app);
}
pf::Ref<AFXAppInstance> AFXInstallationManager::appInstance() const {
    return record_->get(&Values::appInstance);
}
pf::Ref<AFXAppWorkflow> AFXInstallationManager::appWorkflow() const {
    return record_->get(&Values::appWorkflow);
}
AFXInstallationManager::StopSummary AFXInstallationManager::lastStopSummary() const {
    return record_->get(&Values::lastStopSummary);
}
std::chrono::milliseconds AFXInstallationManager::workflowStallTimeout() const {
    return record_->get(&Values::workflowStallTimeout);
}
void AFXInstallationManager::setWorkflowStallTimeout(std::chrono::milliseconds timeout) {
    record_->set(&Values::workflowStallTimeout, timeout);
}
void AFXInstallationManager::setFirstPhaseDidFinishHandler(std::function<void()> handler) {
    record_->set(&Values::firstPhaseDidFinishHandler, std::move(handler));
}
void AFXInstallationManager::setFirstPhaseStepHandler(
    std::function<void(FirstPhaseStep, const pf::URL&)> handler) {
    record_->set(&Values::firstPhaseStepHandler, std::move(handler));
}

// --- Runs (internal queue) ---------------------------------------------------------------

void AFXInstallationManager::installWithProgressBlock(ProgressBlock progressBlock,
                                                      Callback callback) {
    // The weak capture keeps a queued request from holding the manager alive.
    internalQueue_->async(
        [weak = pf::WeakRef<AFXInstallationManager>(self()), progressBlock, callback] {
            const auto self = weak.lock();
            if (!self)
                return;
            // With no run, the new run starts at once; otherwise the current run is stopped and
            // undone first, and the new run starts from that stop's callback on the internal
            // queue.
            self->afterStops([self, progressBlock, callback] {
                if (!self->run_)
                    return self->startRun(progressBlock, callback);
                self->stopRun(
                    [self, progressBlock, callback] { self->startRun(progressBlock, callback); });
            });
        });
}

void AFXInstallationManager::retryAfterError() {
    internalQueue_->async([weak = pf::WeakRef<AFXInstallationManager>(self())] {
        const auto self = weak.lock();
        if (!self)
            return;
        self->afterStops([self] {
            // No run, or a run whose retry() declines, falls back to restart, which is queued
            // again rather than run inline, so a request asked for meanwhile may go first.
            if (!self->run_ || !self->run_->retry())
                self->restart();
        });
    });
}

void AFXInstallationManager::stopInstallationWithCallback(StopCallback callback) {
    internalQueue_->async(
        [weak = pf::WeakRef<AFXInstallationManager>(self()), callback = std::move(callback)] {
            const auto self = weak.lock();
            if (!self)
                return;
            self->afterStops([self, callback] { self->stopRun(callback); });
        });
}

void AFXInstallationManager::restart() {
    internalQueue_->async([weak = pf::WeakRef<AFXInstallationManager>(self())] {
        const auto self = weak.lock();
        if (!self)
            return;
        self->afterStops([self] {
            // Read before stopRun clears them from the record, which is what lets the new run
            // report to the same blocks.
            const ProgressBlock progressBlock = self->record_->get(&Values::progressBlock);
            const Callback callback = self->record_->get(&Values::callback);
            self->stopRun(
                [self, progressBlock, callback] { self->startRun(progressBlock, callback); });
        });
    });
}

void AFXInstallationManager::afterStops(std::function<void()> operation) {
    // Example: while one stop is under way (count 1), an install and then a retry both land in
    // waitingForStops_; when the stop's callback brings the count to 0, stopDidFinish passes them
    // back here in that order.
    internalQueue_->assertCurrent();
    if (stopsUnderWay_ == 0)
        return operation();
    waitingForStops_.push_back(std::move(operation));
}

void AFXInstallationManager::startRun(ProgressBlock progressBlock, Callback callback) {
    internalQueue_->assertCurrent();
    record_->set(&Values::progressBlock, std::move(progressBlock));
    record_->set(&Values::callback, std::move(callback));
    // The run shares the record and the internal queue with the manager, and the manager keeps it
    // only through run_.
    run_ = AFXInstallationRun::make(appID_, record_, internalQueue_, quorixWasInstalledBefore_);
    run_->start();
}

void AFXInstallationManager::stopRun(StopCallback callback) {
    internalQueue_->assertCurrent();
    // Nothing more reaches the blocks given to install, whatever the run still finishes.
    record_->set(&Values::progressBlock, nullptr);
    record_->set(&Values::callback, nullptr);
    // run_ is emptied before the run is stopped, so a later retry or stop no longer finds this
    // run, and a startRun from the callback can set a fresh one.
    const std::shared_ptr<AFXInstallationRun> run = std::exchange(run_, nullptr);
    // With no run there is nothing to undo, so this finishes at once with an empty summary and no
    // change to the count.
    if (!run)
        return stopDidFinish({}, callback);
    // Raised before run->stop, so every operation asked for until the run's stop callback lowers
    // it waits in afterStops.
    ++stopsUnderWay_;
    run->stop(
        [weak = pf::WeakRef<AFXInstallationManager>(self()), callback](const StopSummary& summary) {
            // If the manager is gone by the time the run has stopped, the count, the record and
            // the caller's callback are all left untouched, and the callback is never called.
            const auto self = weak.lock();
            if (!self)
                return;
            --self->stopsUnderWay_;
            self->stopDidFinish(summary, callback);
        });
}

void AFXInstallationManager::stopDidFinish(const StopSummary& summary,
                                           const StopCallback& callback) {
    // The record takes the summary that lastStopSummary later returns, then the caller's callback
    // runs, and only after it do the held operations run.
    record_->endRun(summary);
    if (callback)
        callback();
    // What was asked for meanwhile runs now, in order; it may start another stop, behind
    // which the rest waits again.
    std::vector<std::function<void()>> waiting = std::exchange(waitingForStops_, {});
    for (auto& operation : waiting)
        afterStops(std::move(operation));
}

// --- Launching ---------------------------------------------------------------------------

void AFXInstallationManager::launchWithCallback(std::function<void(bool launched)> callback) {
    // Anything before state 9 answers false at once on the caller's thread without reading the
    // other values.
    if (state() != AFXInstallationStateFinished) {
        if (callback)
            callback(false);
        return;
    }
    // The values are read from the record one by one at this call and handed over as a group.
    AFXInstalledAppLaunch::open(
        {appID_, desktopClientURL(), canLaunchApp(), appInstance(), appsManagementService()},
        std::move(callback));
}
