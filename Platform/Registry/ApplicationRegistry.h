#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Registry/ApplicationRecord.h"

struct sqlite3;

namespace pf {

// The per-user index of application bundles: which copies of which bundle identifiers are
// registered where, with their executables, icons and URL schemes.
//
// The index is an SQLite database ("$XDG_DATA_HOME/quorix/ApplicationRegistry.sqlite",
// write-ahead log, so several processes read and register at once). It only caches what
// the bundles' Info.plist files say, so a file that SQLite finds damaged (not a database,
// corrupt pages) is set aside and the index starts empty; any other failure to open it is
// an error. Registering a copy again updates it in place and keeps its place in the order.
//
// Registering a copy also writes its desktop entry (see DesktopEntry) and posts the
// distributed notification kApplicationRegisteredNotification with the bundle identifier
// as its object and {"bundleIdentifier", "path"} as its user info; unregistering removes
// the entry.
//
// Lookups by identifier answer in a stable order: the registered copies whose folders
// still exist, oldest registration first, then the copies found in the Applications
// folders (user domain first, each folder in name order, including one level of
// subfolders such as "Utilities") that are not registered.
//
// Thread rule: thread-safe; the connection is used under the registry's lock.
class ApplicationRegistry {
public:
    static constexpr std::string_view kErrorDomain = "pf.ApplicationRegistry";
    enum ErrorCode : int { IndexFailed = 1, NotRegistered = 2 };
    static constexpr std::string_view kApplicationRegisteredNotification =
        "com.apple.LaunchServices.applicationRegistered";

    static std::string defaultIndexPath();
    // The user's index.
    static std::unique_ptr<ApplicationRegistry> open(Ref<Error>* error = nullptr);
    static std::unique_ptr<ApplicationRegistry> openAtPath(std::string_view indexPath, Ref<Error>* error = nullptr);

    ~ApplicationRegistry();
    ApplicationRegistry(const ApplicationRegistry&) = delete;
    ApplicationRegistry& operator=(const ApplicationRegistry&) = delete;

    const std::string& indexPath() const { return indexPath_; }

    // Reads the bundle at `bundlePath` and records it. Returns what was recorded.
    std::optional<ApplicationRecord> registerApplication(std::string_view bundlePath, Ref<Error>* error = nullptr);
    // Forgets the copy at `bundlePath` and removes its desktop entry; NotRegistered when the
    // index does not hold it. A copy that is gone is matched by its absolute path with "."
    // and ".." taken out (symbolic links can no longer be followed).
    bool unregisterApplication(std::string_view bundlePath, Ref<Error>* error = nullptr);

    // Every registered copy, present or not, oldest registration first.
    std::optional<std::vector<ApplicationRecord>> registeredApplications(Ref<Error>* error = nullptr);
    // Every copy of `bundleIdentifier` in the stable order above. A failing index leaves
    // the scan of the Applications folders (the error tells why the rest is missing).
    std::vector<ApplicationRecord> applicationsWithBundleIdentifier(std::string_view bundleIdentifier,
                                                                    Ref<Error>* error = nullptr);
    // The registered copy, still present, that handles `scheme` (compared without case);
    // the oldest registration wins. Nullopt without an error when there is none.
    std::optional<ApplicationRecord> applicationForURLScheme(std::string_view scheme, Ref<Error>* error = nullptr);

    // The bundles in the Applications folders, in the order above.
    static std::vector<ApplicationRecord> applicationsInApplicationsFolders();

private:
    ApplicationRegistry(std::string indexPath, sqlite3* database);
    std::optional<std::vector<ApplicationRecord>> select(std::string_view sql, std::string_view parameter,
                                                         Ref<Error>* error);
    bool fail(Ref<Error>* error, std::string_view action);

    const std::string indexPath_;
    std::mutex mutex_;
    sqlite3* database_;  // guarded by mutex_
};

}  // namespace pf
