#include "Installer/AFXInstallationRun.h"

#include <utility>

#include "Installer/AFXInstallationFirstPhase.h"
#include "Installer/AFXInstallationServicePhase.h"

namespace {

using Values = AFXInstallationRecord::Values;

template <class T>
void fillIn(T& value, const T& earlier) {
    if (!value)
        value = earlier;
}

}  // namespace

std::shared_ptr<AFXInstallationRun> AFXInstallationRun::make(
    std::int64_t appID, std::shared_ptr<AFXInstallationRecord> record, pf::DispatchQueueRef queue,
    bool clientWasInstalledBefore) {
    return std::shared_ptr<AFXInstallationRun>(new AFXInstallationRun(
        appID, std::move(record), std::move(queue), clientWasInstalledBefore));
}

AFXInstallationRun::AFXInstallationRun(std::int64_t appID,
                                       std::shared_ptr<AFXInstallationRecord> record,
                                       pf::DispatchQueueRef queue, bool clientWasInstalledBefore)
    : appID_(appID),
      record_(std::move(record)),
      queue_(std::move(queue)),
      clientWasInstalledBefore_(clientWasInstalledBefore) {}

AFXInstallationRun::~AFXInstallationRun() {
    // A run dropped without a stop (its manager went) does nothing more either; its service
    // phase follows nothing once it goes.
    if (firstPhase_)
        firstPhase_->cancel();
}

void AFXInstallationRun::start() {
    queue_->assertCurrent();
    startFirstPhase();
}

void AFXInstallationRun::startFirstPhase() {
    // A replaced first phase failed already; its downloader stops when it goes.
    if (firstPhase_)
        firstPhase_->cancel();
    firstPhase_ = AFXInstallationFirstPhase::make(
        record_, [weak = weak_from_this(), queue = queue_](const AFXInstallationFirstPhase* phase) {
            queue->async([weak, phase] {
                if (const auto run = weak.lock())
                    run->firstPhaseDidFinish(phase);
            });
        });
    firstPhase_->start();
}

void AFXInstallationRun::firstPhaseDidFinish(const AFXInstallationFirstPhase* phase) {
    if (stopped_ || phase != firstPhase_.get())
        return;
    if (servicePhase_) {
        // A retry connects afresh; what the replaced phase did stays known to the undo.
        servicePhase_->end();
        earlierServiceWork_ = undoWork();
    }
    servicePhase_ = AFXInstallationServicePhase::make(appID_, record_, queue_);
    servicePhase_->start();
}

bool AFXInstallationRun::retry() {
    queue_->assertCurrent();
    if (stopped_)
        return false;
    switch (record_->state()) {
        case AFXInstallationStateConnectingServicesFailed:
            if (!firstPhase_ || !firstPhase_->clientURL())
                return false;
            // Starts the client again on this queue, then connects afresh.
            firstPhase_->continueWithClientAtURL(*firstPhase_->clientURL());
            return true;
        case AFXInstallationStateDownloadingFailed:
            startFirstPhase();
            return true;
        case AFXInstallationStateAppInstallationFailed:
            return servicePhase_ && servicePhase_->retryAppInstallation();
        default:
            return false;
    }
}

void AFXInstallationRun::stop(std::function<void(AFXInstallationStopSummary)> done) {
    queue_->assertCurrent();
    stopped_ = true;
    if (servicePhase_)
        servicePhase_->end();
    if (firstPhase_) {
        // Cancelled before the downloader is taken away: a step of the first phase that waits
        // for the downloader to go sees the cancellation once it returns.
        firstPhase_->cancel();
        record_->set(&Values::downloader, nullptr);
        firstPhase_->stop();
    }
    const AFXInstallationUndo::Work work = undoWork();
    firstPhase_.reset();
    servicePhase_.reset();
    AFXInstallationUndo::start(work, queue_, std::move(done));
}

AFXInstallationUndo::Work AFXInstallationRun::undoWork() const {
    AFXInstallationUndo::Work work;
    if (servicePhase_)
        work = servicePhase_->undoWork();
    if (earlierServiceWork_) {
        const AFXInstallationUndo::Work& earlier = *earlierServiceWork_;
        fillIn(work.appsManagementService, earlier.appsManagementService);
        fillIn(work.systemManagementService, earlier.systemManagementService);
        fillIn(work.app, earlier.app);
        fillIn(work.installedApp, earlier.installedApp);
        if (work.installationIdentifier.empty())
            work.installationIdentifier = earlier.installationIdentifier;
    }
    if (firstPhase_)
        work.desktopClientURL = firstPhase_->clientURL();
    work.clientWasInstalledBefore = clientWasInstalledBefore_;
    return work;
}
