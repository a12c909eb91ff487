/*
 * Watches Launchpad's SQLite database until an app appears inside a named group, or until a
 * caller's time limit runs out. watchForAppAppearance enters a dispatch group and blocks a
 * global-queue thread on it. Meanwhile the internal queue adds a params holder, starts file
 * monitors and a one-second timer, and runs check(). Each check looks up the group's item and the
 * app's newest item, then walks parent links. On a match it calls abandon(), which leaves the
 * group and wakes the waiter. paramsHolders_, the monitors, the timer and watching_ are touched
 * only on the internal queue. The database location and its compatibility are worked out once per
 * process.
 */
#include "SpecificTools/AppInstallation/AFXLaunchpadWatcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include "Platform/Dispatch/DispatchOnce.h"
#include "Platform/System/DirectoryEnumerator.h"
#include "Platform/System/FileReference.h"
#include "Platform/System/SearchPaths.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"
#include "Toolkit/FoundationExtensions/KTLog.h"
#include "Toolkit/Helpers/FileMonitoring/KTFileObserver.h"
#include "Toolkit/Helpers/SQLite/KTSQLite.h"

PF_DEFINE_CLASS(AFXLaunchpadWatcher, pf::Object, )

namespace {

// Matched against the end of each enumerated path.
constexpr std::string_view kDatabaseSuffix = "/com.apple.dock.launchpad/db/db";

// Requires a regular file that this process may read; stat follows symlinks, so a link to such a
// file also passes.
bool isReadableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// The first row's value of `column` as an integer (0 for none, NULL or no row).
std::int64_t firstInteger(const std::optional<pf::Array>& rows, std::string_view column) {
    if (!rows || rows->empty()) return 0;
    const pf::Dictionary* row = (*rows)[0].dictionary();
    return row ? (*row)[column].int64Value() : 0;
}

}  // namespace

// Hears writes of the database files for the watcher, which it holds weakly: the monitors
// belong to the watcher, so a strong hold would keep it alive through them.
class AFXLaunchpadWatcher::DatabaseObserver : public KTFileObserver {
public:
    explicit DatabaseObserver(pf::WeakRef<AFXLaunchpadWatcher> watcher) : watcher_(std::move(watcher)) {}
    void didWriteToFileAtURL(const pf::URL& url) override {
        if (const auto watcher = watcher_.lock()) watcher->didWriteToFileAtURL(url);
    }

private:
    const pf::WeakRef<AFXLaunchpadWatcher> watcher_;
};

// Drops the last path component. For example, "/h/.local/state/logs" becomes "/h/.local/state"; a
// path without a slash, or one whose only slash is the first character, gives "/".
std::string AFXLaunchpadWatcher::launchpadDatabaseSearchFolder() {
    // The user's Logs folder is $XDG_STATE_HOME/logs: its parent is the private state folder.
    const std::string logs = pf::searchPath(pf::SearchPathDirectory::Logs, pf::UserDomainMask);
    const std::size_t slash = logs.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : logs.substr(0, slash);
}

std::optional<pf::URL> AFXLaunchpadWatcher::findLaunchpadDatabaseURL() {
    // The error callback answers true for every error.
    pf::DirectoryEnumerator enumerator(launchpadDatabaseSearchFolder(), 0,
                                       [](const std::string&, const pf::Ref<pf::Error>&) { return true; });
    while (const std::optional<std::string> path = enumerator.next()) {
        // The first matching, readable file in enumeration order wins.
        if (path->ends_with(kDatabaseSuffix) && isReadableFile(*path)) return pf::URL::fileURLWithPath(*path);
    }
    return std::nullopt;
}

// The search runs once per process. Later changes to the folder are not seen; makeWithDatabaseURL
// bypasses this value.
std::optional<pf::URL> AFXLaunchpadWatcher::launchpadDatabaseURL() {
    static pf::DispatchOnce once;
    static std::optional<pf::URL> url;
    once.perform([] { url = findLaunchpadDatabaseURL(); });
    return url;
}

bool AFXLaunchpadWatcher::canWatchDatabaseAtURL(const std::optional<pf::URL>& databaseURL) {
    if (!databaseURL) return false;
    // The database is closed before the rows are inspected, so a failed open or query simply
    // leaves the three flags false.
    sqlite3* database = KTSQLiteOpenDatabase(*databaseURL);
    if (!database) return false;
    const std::optional<pf::Array> tables =
        KTSQLiteExecuteQuery(database, "SELECT tbl_name, sql FROM sqlite_master WHERE type IS 'table'");
    KTSQLiteCloseDatabase(database);
    bool items = false, apps = false, groups = false;
    for (const pf::Value& value : tables.value_or(pf::Array())) {
        const pf::Dictionary* row = value.dictionary();
        if (!row) continue;
        const std::string_view name = (*row)["tbl_name"].stringView();
        std::string sql((*row)["sql"].stringView());
        // The schema text is lower-cased, so keyword case does not matter. For example, "item_id
        // INTEGER PRIMARY KEY, bundleid TEXT" satisfies the apps test.
        std::transform(sql.begin(), sql.end(), sql.begin(), [](unsigned char c) { return std::tolower(c); });
        if (name == "items") {
            items = contains(sql, "rowid integer primary key") && contains(sql, "parent_id integer");
        } else if (name == "apps") {
            apps = contains(sql, "item_id integer primary key") &&
                   (contains(sql, "bundleid varchar") || contains(sql, "bundleid text"));
        } else if (name == "groups") {
            groups = contains(sql, "item_id integer primary key") &&
                     (contains(sql, "title varchar") || contains(sql, "title text"));
        }
    }
    // All three tables must exist, with the columns that check() queries.
    return items && apps && groups;
}

bool AFXLaunchpadWatcher::canWatchLaunchpadDatabase() {
    static pf::DispatchOnce once;
    static bool canWatch = false;
    // Cached for the process, like the URL it tests.
    once.perform([] { canWatch = canWatchDatabaseAtURL(launchpadDatabaseURL()); });
    return canWatch;
}

// The group is the first folder below the machine's Applications folder. For example, with
// "/Applications", "/Applications/Utilities/Tool/X.app" gives "Utilities". An app placed directly
// in "/Applications" fails the prefix test and gives nullopt.
std::optional<std::string> AFXLaunchpadWatcher::launchpadGroupThatCanBeCreatedForAppURL(const pf::URL& appURL) {
    const std::optional<pf::URL> pathURL = pf::FileReference::filePathURL(appURL);
    if (!pathURL) return std::nullopt;
    const std::string folder = pathURL->byDeletingLastPathComponent().path();
    const std::string applications = pf::searchPath(pf::SearchPathDirectory::Applications, pf::LocalDomainMask);
    if (applications.empty() || !folder.starts_with(applications + "/")) return std::nullopt;
    const std::string below = folder.substr(applications.size() + 1);
    std::string group = below.substr(0, below.find('/'));
    if (group.empty()) return std::nullopt;
    return group;
}

pf::Ref<AFXLaunchpadWatcher> AFXLaunchpadWatcher::make() {
    // Uses the process-wide cached URL and verdict.
    return pf::make<AFXLaunchpadWatcher>(launchpadDatabaseURL(), canWatchLaunchpadDatabase());
}

// Tests the given database on every call, without caching.
pf::Ref<AFXLaunchpadWatcher> AFXLaunchpadWatcher::makeWithDatabaseURL(std::optional<pf::URL> databaseURL) {
    const bool canWatch = canWatchDatabaseAtURL(databaseURL);
    return pf::make<AFXLaunchpadWatcher>(std::move(databaseURL), canWatch);
}

AFXLaunchpadWatcher::AFXLaunchpadWatcher(std::optional<pf::URL> databaseURL, bool canWatch)
    : databaseURL_(std::move(databaseURL)),
      canWatch_(canWatch),
      internalQueue_(KTBuildInternalDispatchQueue("launchpad-watcher-queue")) {}

AFXLaunchpadWatcher::~AFXLaunchpadWatcher() {
    // Nobody else holds the watcher: its queue's work holds it only weakly.
    if (checkTimer_) checkTimer_->cancel();
}

// When the database is incompatible, the handler runs at once on the caller's thread; otherwise it
// runs later on a global-queue thread.
void AFXLaunchpadWatcher::watchForAppAppearance(const pf::URL& appURL, const std::string& groupName,
                                                double timeInterval, CompletionHandler handler) {
    if (!canWatch_) {
        handler(AFXLaunchpadWatchResultDatabaseNotCompatible);
        return;
    }
    pf::DispatchGroup group;
    // Entered once before any code that could leave it runs, so abandon()'s single leave balances
    // it.
    group.enter();
    // Queued work holds the watcher weakly. If the watcher is gone, nothing leaves the group and
    // the waiter runs to its time limit.
    const pf::WeakRef<AFXLaunchpadWatcher> weakSelf = std::static_pointer_cast<AFXLaunchpadWatcher>(shared_from_this());
    const pf::DispatchQueueRef queue = internalQueue_;
    // The blocking wait happens on a global utility thread, so neither the caller nor the internal
    // queue is held up.
    pf::DispatchQueue::global(pf::DispatchQoS::utility)->async([=, handler = std::move(handler)] {
        const auto holder = AFXLaunchpadWatchParamsHolder::make(appURL, groupName, group);
        // The holder is added on the internal queue, so paramsHolders_ is only ever changed there.
        queue->async([weakSelf, holder] {
            if (const auto self = weakSelf.lock()) {
                self->paramsHolders_.push_back(holder);
                self->startWatching();
                self->check();
            }
        });
        // A negative interval is clamped to zero, which makes the wait expire at once.
        const auto limit = std::chrono::duration<double>(std::max(timeInterval, 0.0));
        const bool appeared =
            group.wait(pf::dispatchTimeAfter(std::chrono::duration_cast<pf::DispatchDuration>(limit)));
        handler(appeared ? AFXLaunchpadWatchResultAppeared : AFXLaunchpadWatchResultTimedOut);
        // Removes a holder that timed out. After a match the holder is already gone, so this is a
        // no-op and the group is left only once.
        queue->async([weakSelf, holder] {
            if (const auto self = weakSelf.lock()) self->abandon(holder);
        });
    });
}

// Any write to the database or its WAL file triggers a full check; the URL itself is not used.
void AFXLaunchpadWatcher::didWriteToFileAtURL(const pf::URL& url) {
    (void)url;
    checkAppearanceInGroup();
}

bool AFXLaunchpadWatcher::isWatching() const {
    bool watching = false;
    // Read on the internal queue, where watching_ is changed.
    internalQueue_->sync([&] { watching = watching_; });
    return watching;
}

// Runs on the internal queue. Monitors are made once, for the main file and for the "-wal" file
// that SQLite writes in WAL mode; a file whose monitor can't be made is skipped.
void AFXLaunchpadWatcher::startWatching() {
    const pf::WeakRef<AFXLaunchpadWatcher> weakSelf = std::static_pointer_cast<AFXLaunchpadWatcher>(shared_from_this());
    if (fileMonitors_.empty() && databaseURL_) {
        const auto observer = std::make_shared<DatabaseObserver>(weakSelf);
        const pf::URL log = pf::URL::fileURLWithPath(databaseURL_->path() + "-wal");
        for (const pf::URL& file : {*databaseURL_, log}) {
            if (pf::Ref<KTFileMonitor> monitor = KTFileMonitor::makeWithURL(file)) {
                monitor->addObserver(observer);
                fileMonitors_.push_back(std::move(monitor));
            }
        }
    }
    if (!checkTimer_) {
        checkTimer_ = pf::DispatchTimerSource::create(internalQueue_);
        checkTimer_->setEventHandler([weakSelf] {
            if (const auto self = weakSelf.lock()) self->check();
        });
        using namespace std::chrono_literals;
        // The timer fires at once and then every second, with 100 ms leeway, so checks still run
        // if a write notification is missed.
        checkTimer_->schedule(pf::dispatchTimeNow(), 1s, 100ms);
        checkTimer_->resume();
    }
    watching_ = true;
}

// Clearing everything lets the next startWatching() build fresh monitors and a fresh timer.
void AFXLaunchpadWatcher::stopWatching() {
    fileMonitors_.clear();
    if (checkTimer_) {
        checkTimer_->cancel();
        checkTimer_.reset();
    }
    watching_ = false;
}

// Monitor callbacks arrive off the internal queue; this hops onto it before checking.
void AFXLaunchpadWatcher::checkAppearanceInGroup() {
    const pf::WeakRef<AFXLaunchpadWatcher> weakSelf = std::static_pointer_cast<AFXLaunchpadWatcher>(shared_from_this());
    internalQueue_->async([weakSelf] {
        if (const auto self = weakSelf.lock()) self->check();
    });
}

void AFXLaunchpadWatcher::check() {
    if (paramsHolders_.empty()) {
        // With nothing pending, the monitors and timer are released until the next watch starts.
        stopWatching();
        return;
    }
    sqlite3* database = databaseURL_ ? KTSQLiteOpenDatabase(*databaseURL_) : nullptr;
    if (!database) return;  // the next trigger tries again
    // Iterates over a copy, because abandon() erases from paramsHolders_ during the loop.
    const auto holders = paramsHolders_;
    for (const auto& holder : holders) {
        const std::optional<pf::Array> groups = KTSQLiteExecuteQuery(
            database, "SELECT item_id FROM groups WHERE instr(title, ?1)", pf::Array{pf::Value(holder->groupName())});
        if (!groups || groups->empty()) continue;
        // Without an identifier the app can't be told apart from any other: never found.
        if (!holder->appBundleID()) continue;
        const std::int64_t groupItem = firstInteger(groups, "item_id");
        // With several rows, the highest item_id is used.
        const std::optional<pf::Array> apps =
            KTSQLiteExecuteQuery(database, "SELECT item_id FROM apps WHERE bundleid IS ?1 ORDER BY item_id DESC",
                                 pf::Array{pf::Value(*holder->appBundleID())});
        if (!apps || apps->empty()) continue;
        std::int64_t item = firstInteger(apps, "item_id");
        // Walk up the containing items; a loop in a damaged database ends the walk.
        std::set<std::int64_t> visited;
        // The walk stops at the group, at 0 (no row or no parent), or at an item already seen. For
        // example, app 42 → 17 → 5, where 5 is the group, is a match.
        while (item != groupItem && item != 0 && visited.insert(item).second) {
            item = firstInteger(KTSQLiteExecuteQuery(database, "SELECT parent_id FROM items WHERE rowid IS ?1",
                                                     pf::Array{pf::Value(item)}),
                                "parent_id");
        }
        if (item == groupItem) {
            KT_LOG_DEBUG("Launchpad lists %@ in the group %@", holder->appURL().path(), holder->groupName());
            // Leaving the group wakes the waiter, which then reports the app as appeared.
            abandon(holder);
        }
    }
    KTSQLiteCloseDatabase(database);
}

// Leaves the holder's group once, if it is still pending.
void AFXLaunchpadWatcher::abandon(const pf::Ref<AFXLaunchpadWatchParamsHolder>& holder) {
    const auto found = std::find(paramsHolders_.begin(), paramsHolders_.end(), holder);
    if (found == paramsHolders_.end()) return;
    paramsHolders_.erase(found);
    // The holder is erased before the group is left, so a second abandon of the same holder finds
    // nothing and does not leave again.
    holder->watchGroup().leave();
}
