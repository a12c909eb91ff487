/*
 * Records what one installation manager tells a test: each progress report, each completion error
 * and each end of its first phase, all under the Waiter's lock. Tests start the run with
 * install(), which calls follow() before installing so an early first phase is not missed. They
 * then block on waitFor… and read copies of the records.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "Installer/AFXInstallationManager.h"
#include "Installer/Tests/InstallerTestSupport.h"
#include "Platform/Dispatch/DispatchSemaphore.h"

namespace afx::test {

// Follows one manager: its reports, its completions and the end of its first phase.
class Follower {
public:
    struct Report {
        AFXInstallationState state;
        double progress;
    };

    // Counts the ends of the first phase, and keeps the state and progress the manager had
    // at the last one (the service phase goes on right after).
    void follow(const pf::Ref<AFXInstallationManager>& manager) {
        // The weak reference keeps the stored handler from holding its own manager; once the
        // manager is gone, the record reads Idle and 0.
        manager->setFirstPhaseDidFinishHandler([this, weak = pf::WeakRef<AFXInstallationManager>(manager)] {
            const auto manager = weak.lock();
            // State and progress are read before the Waiter's lock is taken.
            const AFXInstallationState state = manager ? manager->state() : AFXInstallationStateIdle;
            const double progress = manager ? manager->progress() : 0;
            waiter.change([&] {
                ++firstPhases_;
                atFirstPhase_ = {state, progress};
            });
        });
    }
    Report atFirstPhase() {
        std::lock_guard lock(waiter.mutex());
        return atFirstPhase_;
    }
    void install(const pf::Ref<AFXInstallationManager>& manager) {
        follow(manager);
        manager->installWithProgressBlock(progressBlock(), callback());
    }
    AFXInstallationManager::ProgressBlock progressBlock() {
        // Captures this raw, so the Follower must outlive every report and completion the manager
        // sends.
        return [this](AFXInstallationState state, double progress) {
            waiter.change([&] { reports_.push_back({state, progress}); });
            // The hook runs after the report is recorded, on the reporting thread, without the
            // Waiter's lock held.
            if (onReport) onReport(state, progress);
        };
    }
    AFXInstallationManager::Callback callback() {
        return [this](const pf::Ref<pf::Error>& error) { waiter.change([&] { completions_.push_back(error); }); };
    }

    // False when fewer than count first phases end within the Waiter's default bound of 120
    // seconds.
    bool waitForFirstPhases(int count) {
        return waiter.waitFor([&] { return firstPhases_ >= count; });
    }
    bool waitForCompletions(std::size_t count) {
        return waiter.waitFor([&] { return completions_.size() >= count; });
    }
    std::vector<Report> reports() {
        std::lock_guard lock(waiter.mutex());
        return reports_;
    }
    std::vector<pf::Ref<pf::Error>> completions() {
        std::lock_guard lock(waiter.mutex());
        return completions_;
    }
    int firstPhases() {
        std::lock_guard lock(waiter.mutex());
        return firstPhases_;
    }

    // The states reported, in order, each run of one state counted once.
    std::vector<AFXInstallationState> states() {
        std::vector<AFXInstallationState> seen;
        for (const auto& report : reports()) {
            // Reports Downloading, Downloading, Preparing, Downloading give Downloading,
            // Preparing, Downloading.
            if (seen.empty() || seen.back() != report.state) seen.push_back(report.state);
        }
        return seen;
    }

    // Set it before install(); it is read without a lock.
    std::function<void(AFXInstallationState, double)> onReport;
    Waiter waiter;

private:
    std::vector<Report> reports_;
    std::vector<pf::Ref<pf::Error>> completions_;
    int firstPhases_ = 0;
    // Stays Idle and 0 until a first phase ends.
    Report atFirstPhase_{AFXInstallationStateIdle, 0};
};

inline void stopAndWait(const pf::Ref<AFXInstallationManager>& manager) {
    pf::DispatchSemaphore stopped;
    manager->stopInstallationWithCallback([stopped] { stopped.signal(); });
    // A timeout fails the test, but ASSERT_TRUE returns only from this helper, so the caller goes
    // on.
    ASSERT_TRUE(stopped.wait(pf::dispatchTimeAfter(std::chrono::seconds(120))));
}

inline void expectIdle(const pf::Ref<AFXInstallationManager>& manager) {
    // Idle means the state and every progress figure, overall and per step, are back to zero.
    EXPECT_EQ(manager->state(), AFXInstallationStateIdle);
    EXPECT_EQ(manager->downloadingProgress(), 0);
    EXPECT_EQ(manager->preparationProgress(), 0);
    EXPECT_EQ(manager->appInstallationProgress(), 0);
    EXPECT_EQ(manager->resourcesPreparationProgress(), 0);
    EXPECT_EQ(manager->progress(), 0);
}

}  // namespace afx::test
