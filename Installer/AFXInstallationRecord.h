#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "Installer/AFXInstallationFirstPhaseStep.h"
#include "Installer/AFXInstallationState.h"
#include "Installer/AFXInstallationStopSummary.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/URL.h"

class AFXAppInstance;
class AFXAppWorkflow;
class AFXAppsManagementClient;
class AFXCodedApp;
class AFXDownloaderWorkflow;
class AFXServicesFactory;
class AFXSystemManagementClient;

// What an installation manager shows of its current run to any thread: the state, the four
// phase fractions, the workflow, the records the run collected on its way, the last stop's
// summary, and whom the run reports to (the blocks given to install, and the handlers that
// follow the first phase). Writing a fraction reports the combined progress to the progress
// block on the writer's thread.
//
//   progress = 0.3 × downloading + 0.1 × preparation + 0.5 × app installation
//              + 0.1 × resources preparation
//
// Thread rule: thread-safe. The serial queue "installation-manager-variables" owns every
// value: reads wait for it, writes are queued on it in order (a read right after a write
// sees the written value). Blocks and handlers are called outside it.
class AFXInstallationRecord : public std::enable_shared_from_this<AFXInstallationRecord> {
public:
    using ProgressBlock = std::function<void(AFXInstallationState state, double progress)>;
    using Callback = std::function<void(const pf::Ref<pf::Error>& error)>;
    using FirstPhaseDidFinishHandler = std::function<void()>;
    using FirstPhaseStepHandler =
        std::function<void(AFXInstallationFirstPhaseStep step, const pf::URL& applicationURL)>;

    enum class Fraction { Downloading, Preparation, AppInstallation, ResourcesPreparation };

    struct Values {
        AFXInstallationState state = AFXInstallationStateIdle;
        std::array<double, 4> fractions{};
        pf::Ref<AFXAppWorkflow> appWorkflow;
        pf::Ref<AFXDownloaderWorkflow> downloader;
        std::optional<pf::URL> desktopClientURL;
        pf::Ref<AFXServicesFactory> servicesFactory;
        pf::Ref<AFXSystemManagementClient> systemManagementService;
        pf::Ref<AFXAppsManagementClient> appsManagementService;
        pf::Ref<AFXCodedApp> app;
        pf::Ref<AFXAppInstance> appInstance;
        bool canLaunchApp = false;
        AFXInstallationStopSummary lastStopSummary;
        std::chrono::milliseconds workflowStallTimeout{0};
        ProgressBlock progressBlock;
        Callback callback;
        FirstPhaseDidFinishHandler firstPhaseDidFinishHandler;
        FirstPhaseStepHandler firstPhaseStepHandler;
    };

    static std::shared_ptr<AFXInstallationRecord> make(
        std::chrono::milliseconds workflowStallTimeout);

    const pf::DispatchQueueRef& queue() const { return queue_; }

    template <class T>
    T get(T Values::*member) const {
        T value{};
        queue_->sync([&] { value = values_.*member; });
        return value;
    }
    template <class T>
    void set(T Values::*member, std::type_identity_t<T> value) {
        queue_->barrierAsync(
            [self = shared_from_this(), member, value = std::move(value)]() mutable {
                self->values_.*member = std::move(value);
            });
    }

    AFXInstallationState state() const { return get(&Values::state); }
    void setState(AFXInstallationState state) { set(&Values::state, state); }
    double fraction(Fraction fraction) const;
    // Writes the fraction, then reports.
    void setFraction(Fraction fraction, double value);
    double progress() const;

    // The progress block gets the state and the combined progress, when there is one.
    void reportProgress() const;
    // The callback gets `error`, or the generic failure when there is none.
    void finishWithError(const pf::Ref<pf::Error>& error) const;
    void finishWithSuccess() const;
    void reportFirstPhaseStep(AFXInstallationFirstPhaseStep step,
                              const pf::URL& applicationURL) const;
    void reportFirstPhaseDidFinish() const;

    // What a completed stop leaves: the summary, state 0, fractions 0, no workflow, and none
    // of the run's services, app, instance or customer. The client's URL stays.
    void endRun(const AFXInstallationStopSummary& summary);

private:
    explicit AFXInstallationRecord(std::chrono::milliseconds workflowStallTimeout);

    const pf::DispatchQueueRef queue_;
    Values values_;  // queue_
};
