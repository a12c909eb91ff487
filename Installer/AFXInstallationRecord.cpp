/*
 * Creates the shared record and guards its values with one serial queue. Reads run synchronously
 * on that queue, and writes are queued there as barriers that hold a strong reference to the
 * record. The reporting methods fetch a block or handler with such a read, then call it on the
 * caller's thread, outside the queue. endRun queues a single reset of the run's values and keeps
 * the client URL, the stall timeout and every block and handler.
 */
#include "Installer/AFXInstallationRecord.h"

#include <utility>

#include "SpecificTools/Catalogue/AFXAppInstance.h"
#include "SpecificTools/Catalogue/AFXAppWorkflow.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"

std::shared_ptr<AFXInstallationRecord> AFXInstallationRecord::make(
    std::chrono::milliseconds workflowStallTimeout) {
    // The constructor is private, so std::make_shared cannot reach it and `new` is used directly.
    return std::shared_ptr<AFXInstallationRecord>(new AFXInstallationRecord(workflowStallTimeout));
}

AFXInstallationRecord::AFXInstallationRecord(std::chrono::milliseconds workflowStallTimeout)
    : queue_(KTBuildInternalDispatchQueue("installation-manager-variables")) {
    // Written without the queue because no other thread can hold the object yet.
    values_.workflowStallTimeout = workflowStallTimeout;
}

double AFXInstallationRecord::fraction(Fraction fraction) const {
    double value = 0;
    queue_->sync([&] { value = values_.fractions[static_cast<std::size_t>(fraction)]; });
    return value;
}

void AFXInstallationRecord::setFraction(Fraction fraction, double value) {
    // On this serial queue the barrier only keeps the writes in order.
    queue_->barrierAsync([self = shared_from_this(), fraction, value] {
        self->values_.fractions[static_cast<std::size_t>(fraction)] = value;
    });
    // Queued after the write on the same serial queue, so the progress read here already includes
    // the new value.
    reportProgress();
}

double AFXInstallationRecord::progress() const {
    double value = 0;
    queue_->sync([&] {
        const auto& f = values_.fractions;
        // The weights sum to 1. With downloading at 1 and preparation at 0.5, progress is 0.3 +
        // 0.05 = 0.35.
        value = 0.3 * f[0];
        value += 0.1 * f[1];
        value += 0.5 * f[2];
        value += 0.1 * f[3];
    });
    return value;
}

void AFXInstallationRecord::reportProgress() const {
    if (const ProgressBlock block = get(&Values::progressBlock))
        block(state(), progress());
}

void AFXInstallationRecord::finishWithError(const pf::Ref<pf::Error>& error) const {
    if (const Callback callback = get(&Values::callback)) {
        // A null error becomes the generic failure, because a null error is what finishWithSuccess
        // sends.
        callback(error ? error : afx_didFailToInstallVendorAppForUnknownReason());
    }
}

void AFXInstallationRecord::finishWithSuccess() const {
    if (const Callback callback = get(&Values::callback))
        callback(nullptr);
}

void AFXInstallationRecord::reportFirstPhaseStep(AFXInstallationFirstPhaseStep step,
                                                 const pf::URL& applicationURL) const {
    if (const FirstPhaseStepHandler handler = get(&Values::firstPhaseStepHandler)) {
        handler(step, applicationURL);
    }
}

void AFXInstallationRecord::reportFirstPhaseDidFinish() const {
    if (const FirstPhaseDidFinishHandler handler = get(&Values::firstPhaseDidFinishHandler)) {
        handler();
    }
}

void AFXInstallationRecord::endRun(const AFXInstallationStopSummary& summary) {
    // shared_from_this needs the record to be owned by a shared_ptr, which make ensures.
    queue_->barrierAsync([self = shared_from_this(), summary] {
        Values& values = self->values_;
        values.lastStopSummary = summary;
        values.canLaunchApp = false;
        values.app = nullptr;
        values.appInstance = nullptr;
        values.servicesFactory = nullptr;
        values.systemManagementService = nullptr;
        values.appsManagementService = nullptr;
        values.appWorkflow = nullptr;
        values.downloader = nullptr;
        values.fractions = {};
        values.state = AFXInstallationStateIdle;
    });
}
