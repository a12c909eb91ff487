#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Installer/AFXInstallationRecord.h"
#include "Installer/AFXInstallationStopSummary.h"
#include "Installer/AFXInstallationUndo.h"
#include "Platform/Dispatch/DispatchQueue.h"

class AFXInstallationFirstPhase;
class AFXInstallationServicePhase;

// One attempt at installing the vendor app, from the download to the end of the resource
// preparation, with the blocks it reports to. It owns its first phase (download, unpacking,
// silent launch) and, once that phase handed over, its service phase; a retry resumes the
// step that failed (a new download, a new launch and connection, or a new install request);
// a stop ends both phases as a whole and then undoes what this run did. Nothing of a stopped
// run reaches the record or the blocks afterwards: its phases are cancelled or dropped, and
// whatever comes back later finds nobody.
//
//   0 → 1 → 3 → 4 → 6 → 8 → 9        (4 → 8 → 9 when the app is installed already)
//   failures: 1 → 2, 3 → 2, 4 → 5, 6 → 7; retry resumes at the failed step
//
// Thread rule: bound to the manager's internal queue (asserted). The first phase runs on
// its downloader's queue and hops onto this queue to hand over; the service phase is bound
// to this queue.
class AFXInstallationRun : public std::enable_shared_from_this<AFXInstallationRun> {
public:
    static std::shared_ptr<AFXInstallationRun> make(std::int64_t appID,
                                                    std::shared_ptr<AFXInstallationRecord> record,
                                                    pf::DispatchQueueRef queue,
                                                    bool clientWasInstalledBefore);
    ~AFXInstallationRun();

    // Starts a new download.
    void start();
    // Continues from the step that failed; false when the record's state is no failure this
    // run can resume from.
    bool retry();
    // Ends both phases, waits for the downloader's queue, then undoes this run's work;
    // `done` gets what was undone, on this run's queue.
    void stop(std::function<void(AFXInstallationStopSummary)> done);

private:
    AFXInstallationRun(std::int64_t appID, std::shared_ptr<AFXInstallationRecord> record,
                       pf::DispatchQueueRef queue, bool clientWasInstalledBefore);

    void startFirstPhase();
    void firstPhaseDidFinish(const AFXInstallationFirstPhase* phase);
    // What the undo gets: the service phases' work (the current one's, completed by an
    // earlier one's) and the client's place.
    AFXInstallationUndo::Work undoWork() const;

    const std::int64_t appID_;
    const std::shared_ptr<AFXInstallationRecord> record_;
    const pf::DispatchQueueRef queue_;
    const bool clientWasInstalledBefore_;

    // queue_
    std::shared_ptr<AFXInstallationFirstPhase> firstPhase_;
    std::shared_ptr<AFXInstallationServicePhase> servicePhase_;
    // What a service phase that a retry replaced had done.
    std::optional<AFXInstallationUndo::Work> earlierServiceWork_;
    bool stopped_ = false;
};
