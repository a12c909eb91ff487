#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/DispatchTimerSource.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/URL.h"
#include "SpecificTools/AppInstallation/AFXLaunchpadWatchParamsHolder.h"
#include "Toolkit/Helpers/FileMonitoring/KTFileMonitor.h"

// What became of a Launchpad watch.
enum AFXLaunchpadWatchResult : long {
    AFXLaunchpadWatchResultAppeared = 0,
    AFXLaunchpadWatchResultTimedOut = 1,
    AFXLaunchpadWatchResultDatabaseNotCompatible = 2,
};

// Waits until Launchpad's database lists an application as a member of a group. The
// database is only ever read (SELECT, with names bound as parameters). While watches are
// pending the watcher checks them all in one pass whenever the database file or its
// write-ahead log is written, and once a second; a check that finds nothing pending stops
// the watching, and so does releasing the watcher.
//
// Where the database lives: the desktop's Dock keeps it in the user's private state folder
// ($XDG_STATE_HOME, the parent of the user's Logs folder), somewhere below it as
// ".../com.apple.dock.launchpad/db/db"; that folder is searched deeply (hidden items too)
// once per process. A desktop without one (any desktop but that Dock) makes every watch
// end at once with AFXLaunchpadWatchResultDatabaseNotCompatible.
//
// Thread rule: thread-safe. Pending watches, the monitors, the timer and every database
// read belong to the internal serial queue; the wait for a watch's time limit happens on the
// global utility queue.
class AFXLaunchpadWatcher : public pf::Object {
    PF_DECLARE_CLASS(AFXLaunchpadWatcher)

public:
    using CompletionHandler = std::function<void(long result)>;

    // The Launchpad database, found once per process.
    static std::optional<pf::URL> launchpadDatabaseURL();
    // Whether that database has the tables and columns the watcher reads; once per process.
    static bool canWatchLaunchpadDatabase();
    // The same two questions asked now, of the current environment and of a given file.
    static std::string launchpadDatabaseSearchFolder();
    static std::optional<pf::URL> findLaunchpadDatabaseURL();
    static bool canWatchDatabaseAtURL(const std::optional<pf::URL>& databaseURL);
    // The group named by the app's first folder below the machine-wide Applications folder
    // (<system root>/Applications/Utilities/X.app gives "Utilities"); nullopt elsewhere.
    static std::optional<std::string> launchpadGroupThatCanBeCreatedForAppURL(const pf::URL& appURL);

    // A watcher of the process's Launchpad database.
    static pf::Ref<AFXLaunchpadWatcher> make();
    // A watcher of the database at `databaseURL` (none: no database).
    static pf::Ref<AFXLaunchpadWatcher> makeWithDatabaseURL(std::optional<pf::URL> databaseURL);
    ~AFXLaunchpadWatcher() override;

    // Calls `handler` with AFXLaunchpadWatchResultDatabaseNotCompatible at once, on the
    // calling thread, when the database can't be watched; otherwise later, on a background
    // thread, with Appeared once the app is in the group or TimedOut after `timeInterval`
    // seconds.
    void watchForAppAppearance(const pf::URL& appURL, const std::string& groupName, double timeInterval,
                               CompletionHandler handler);

    // A write to the database or its log: check again.
    void didWriteToFileAtURL(const pf::URL& url);

    // Whether monitors and timer run now (waits for the internal queue; don't call it there).
    bool isWatching() const;

private:
    class DatabaseObserver;

    AFXLaunchpadWatcher(std::optional<pf::URL> databaseURL, bool canWatch);

    // Internal queue.
    void startWatching();
    void stopWatching();
    void checkAppearanceInGroup();
    void check();
    void abandon(const pf::Ref<AFXLaunchpadWatchParamsHolder>& holder);

    const std::optional<pf::URL> databaseURL_;
    const bool canWatch_;
    const pf::DispatchQueueRef internalQueue_;
    std::vector<pf::Ref<AFXLaunchpadWatchParamsHolder>> paramsHolders_;  // internal queue
    std::vector<pf::Ref<KTFileMonitor>> fileMonitors_;                   // internal queue
    std::shared_ptr<pf::DispatchTimerSource> checkTimer_;                // internal queue
    bool watching_ = false;                                              // internal queue
};
