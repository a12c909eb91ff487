#include "SpecificTools/AppInstallation/AFXInstallApp.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Registry/ApplicationRegistry.h"
#include "Platform/System/DirectoryEnumerator.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/FileReference.h"
#include "Platform/System/SearchPaths.h"
#include "Platform/System/SystemError.h"
#include "SpecificTools/AFXAppInstaller.h"
#include "SpecificTools/AppInstallation/AFXAttributesStorage.h"
#include "SpecificTools/AppInstallation/AFXLaunchpadWatcher.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/FoundationExtensions/KTLog.h"
#include "Toolkit/Helpers/Archives/KTUnarchiver.h"
#include "Toolkit/Helpers/Cancellation/KTCancellation.h"
#include "Toolkit/Helpers/CodeSignature/KTCodeSignatureChecker.h"

namespace {

constexpr std::string_view kAppleAnchorRequirement = "anchor apple generic";
constexpr std::string_view kTeamAnchorRequirement =
    "anchor apple generic and certificate leaf[subject.OU] = \"K4RT9WZ2NB\"";
constexpr std::string_view kBackupFolderPrefix = ".quorix-backup-";
constexpr std::string_view kStagingFolderPrefix = "_tmp_";
// AFXInstallApp's work, with the signature check left out when `unchecked`.
std::optional<pf::URL> installApp(const pf::URL& archiveURL, const pf::URL& destinationURL, bool appendBundleName,
                                  bool unchecked, std::string_view requirement, bool placeInLaunchpadGroup,
                                  const AFXProgressHandler& progressHandler, pf::Ref<pf::Error>* error,
                                  const KTCancellation* cancellation);
// Longer waits are cut to this (seconds), which also keeps the deadline representable.
constexpr double kLongestLaunchpadWait = 3600.0;

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Cleanups of one put, run newest first when the put ends.
class CleanupChain {
public:
    CleanupChain() = default;
    CleanupChain(const CleanupChain&) = delete;
    CleanupChain& operator=(const CleanupChain&) = delete;
    ~CleanupChain() { run(); }

    void add(std::function<void()> cleanup) { cleanups_.push_back(std::move(cleanup)); }
    void run() {
        while (!cleanups_.empty()) {
            auto cleanup = std::move(cleanups_.back());
            cleanups_.pop_back();
            cleanup();
        }
    }

private:
    std::vector<std::function<void()>> cleanups_;
};

// Removes a folder when it goes out of scope.
class FolderRemoval {
public:
    explicit FolderRemoval(std::optional<pf::URL> folder) : folder_(std::move(folder)) {}
    FolderRemoval(const FolderRemoval&) = delete;
    FolderRemoval& operator=(const FolderRemoval&) = delete;
    ~FolderRemoval() {
        if (folder_) pf::FileManager::removeItem(folder_->path());
    }

private:
    std::optional<pf::URL> folder_;
};

bool isCancelled(const KTCancellation* cancellation) { return cancellation && cancellation->isCancelled(); }

// afx_didFailToUnpackApp carrying the reason (a full disk, a link for a bundle…).
pf::Ref<pf::Error> unpackFailure(const pf::Ref<pf::Error>& reason) {
    const pf::Ref<pf::Error> failed = afx_didFailToUnpackApp();
    if (!reason)
        return failed;
    pf::Dictionary userInfo = failed->userInfo();
    userInfo.set(pf::ErrorKey::UnderlyingError, reason);
    return pf::Error::make(failed->domain(), failed->code(), std::move(userInfo));
}

// The mode permission repair gives an item: read and execute as the owner has them for
// everyone, write for the owner only, no set-ID bits.
mode_t repairedMode(mode_t mode) {
    const mode_t owner = mode & 0500;
    return (mode & ~static_cast<mode_t>(S_ISUID | S_ISGID | 0022)) | (owner >> 3) | (owner >> 6);
}

// The unpacked bundle, held from its check to its move: its parent folder and the bundle
// folder itself by descriptors opened without following links, so the check reads the very
// folder that is moved (through its descriptor, whatever its name leads to meanwhile), and
// the move takes the parent's entry only while it still names that folder.
//
// Why descriptors and an identity check rather than checking the path again: the check
// reads the bundle through "/proc/self/fd/<bundle>", which no rename or planted link can
// redirect; the move is a rename from the same parent descriptor, refused unless that entry
// is still the checked folder (device and inode), and the moved entry is compared once more
// at the destination. Across file systems the held folder itself is copied.
class HeldBundle {
public:
    // Opens the bundle at `path`; a link (or anything but a folder) at its root is refused.
    static std::unique_ptr<HeldBundle> hold(const std::string& path, pf::Ref<pf::Error>* error) {
        std::unique_ptr<HeldBundle> held(new HeldBundle(path));
        const std::string parent = pf::FileManager::deletingLastPathComponent(path);
        held->parent_ = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (held->parent_ < 0)
            return refuse(error, errno, parent);
        held->fd_ = ::openat(held->parent_, held->name_.c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {};
        if (held->fd_ < 0 || ::fstat(held->fd_, &info) != 0)
            return refuse(error, errno == ENOTDIR ? ELOOP : errno, path);
        held->device_ = info.st_dev;
        held->inode_ = info.st_ino;
        return held;
    }
    HeldBundle(const HeldBundle&) = delete;
    HeldBundle& operator=(const HeldBundle&) = delete;
    ~HeldBundle() {
        if (fd_ >= 0)
            ::close(fd_);
        if (parent_ >= 0)
            ::close(parent_);
    }

    const std::string& path() const { return path_; }
    // The held folder itself, for reading and copying it.
    std::string handlePath() const { return "/proc/self/fd/" + std::to_string(fd_) + "/."; }
    // Permission repair of the bundle folder itself, by its descriptor.
    void repairRootPermissions() const;

    // Moves (or copies) the held folder to `destination`, which must not exist yet.
    bool put(const std::string& destination, bool move, pf::Ref<pf::Error>* error) const {
        if (!move)
            return pf::FileManager::copyItem(handlePath(), destination, error);
        if (!isEntry(parent_, name_))
            return replaced(error);
        if (::renameat2(parent_, name_.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) ==
            0) {
            if (isEntry(AT_FDCWD, destination))
                return true;
            pf::FileManager::removeItem(destination);  // not what was checked: take it away again
            return replaced(error);
        }
        if (errno != EXDEV)
            return pf::reportPOSIXError(error, errno, "Couldn't move an item to", destination);
        return pf::FileManager::copyItem(handlePath(), destination, error);
    }

private:
    explicit HeldBundle(std::string path)
        : path_(std::move(path)), name_(pf::FileManager::lastPathComponent(path_)) {}

    static std::unique_ptr<HeldBundle> refuse(pf::Ref<pf::Error>* error, int code,
                                              const std::string& path) {
        pf::reportPOSIXError(error, code, "Couldn't open the bundle folder", path);
        return nullptr;
    }
    bool replaced(pf::Ref<pf::Error>* error) const {
        return pf::reportPOSIXError(
            error, ESTALE, "The checked bundle was replaced before it was put in place:", path_);
    }
    // Whether `name` in the folder `folder` is the held folder (links not followed).
    bool isEntry(int folder, const std::string& name) const {
        struct stat info {};
        return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISDIR(info.st_mode) && info.st_dev == device_ && info.st_ino == inode_;
    }

    const std::string path_;
    const std::string name_;
    int parent_ = -1;
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

void HeldBundle::repairRootPermissions() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        return;
    const mode_t mode = info.st_mode & 07777;
    if (repairedMode(mode) != mode && ::fchmod(fd_, repairedMode(mode)) != 0)
        KT_LOG_ERROR("Did fail to fix permissions for app %@: %s", path_, std::strerror(errno));
}

// Puts the source in place: the held bundle when there is one, else the item at `source`.
void put(const std::string& source, const HeldBundle* held, const std::string& destination,
         bool move, pf::Ref<pf::Error>* error) {
    if (held)
        held->put(destination, move, error);
    else if (move)
        pf::FileManager::moveItem(source, destination, error);
    else pf::FileManager::copyItem(source, destination, error);
}

// Launchpad placement: stages the bundle in a hidden folder beside the destination and
// waits until Launchpad lists it in the destination's group. Returns the staged bundle
// (the new source) and registers the staging folder's removal, or nullopt when no
// placement was made.
std::optional<std::string> stageInLaunchpadGroup(const std::string& source, const HeldBundle* held,
                                                 const std::string& destination, bool move,
                                                 double launchpadWait, CleanupChain& cleanups) {
    const pf::URL destinationURL = pf::URL::fileURLWithPath(destination, true);
    const std::optional<std::string> group = AFXLaunchpadWatcher::launchpadGroupThatCanBeCreatedForAppURL(destinationURL);
    if (!group) return std::nullopt;

    const std::string staging = pf::FileManager::deletingLastPathComponent(destination) + "/" +
                                std::string(kStagingFolderPrefix) + pf::UUID::random().string();
    // Private while the bundle waits there: nobody else may reach into it before its
    // permissions are repaired at the destination.
    pf::FileManager::createDirectory(staging, true, nullptr, 0700);
    pf::FileManager::setHidden(staging, true);
    const std::string staged = staging + "/" + pf::FileManager::lastPathComponent(destination);
    pf::Ref<pf::Error> stagingError;
    put(source, held, staged, move, &stagingError);
    if (stagingError) {
        pf::FileManager::removeItem(staging);
        return std::nullopt;
    }
    cleanups.add([staging] { pf::FileManager::removeItem(staging); });

    // The watcher answers on a background thread at its own limit; the wait has a limit of
    // its own all the same, so a watcher that can't answer (no thread free to run its wait)
    // never holds the installation.
    const std::string name = pf::FileManager::lastPathComponent(source);
    const double wait = launchpadWait > 0 ? std::min(launchpadWait, kLongestLaunchpadWait) : 0.0;
    const pf::DispatchSemaphore answered;
    const auto watcher = AFXLaunchpadWatcher::makeWithDatabaseURL(AFXLaunchpadWatcher::findLaunchpadDatabaseURL());
    watcher->watchForAppAppearance(pf::URL::fileURLWithPath(staged, true), *group, wait,
                                   [answered, name](long result) {
                                       if (result == AFXLaunchpadWatchResultAppeared)
                                           KT_LOG_INFO("Launchpad: %@ appeared in group", name);
                                       else if (result == AFXLaunchpadWatchResultTimedOut)
                                           KT_LOG_INFO("Launchpad: time is out for %@", name);
                                       else
                                           KT_LOG_INFO("Launchpad: database is not compatible");
                                       answered.signal();
                                   });
    const auto limit = std::chrono::duration<double>(wait + AFXLaunchpadAnswerGrace);
    if (!answered.wait(pf::dispatchTimeAfter(std::chrono::duration_cast<pf::DispatchDuration>(limit)))) {
        KT_LOG_INFO("Launchpad: no answer for %@, going on", name);
    }
    return staged;
}

// What follows a successful put: permissions, quarantine, the old item's attributes (never
// its quarantine: that was lifted on purpose) and registration.
void performPostPutActions(const std::string& destination, const pf::Ref<AFXAttributesStorage>& snapshot) {
    const pf::URL url = pf::URL::fileURLWithPath(destination, true);
    pf::Ref<pf::Error> lastError;
    if (!AFXFixPermissionsRecursive(url, [&lastError](const pf::Ref<pf::Error>& error) {
            lastError = error;
            return true;
        }) || lastError) {
        KT_LOG_ERROR("Did fail to fix permissions for app %@ with error %@", destination, lastError);
    }
    AFXRemoveFromQuarantine(destination);
    if (snapshot) {
        pf::Dictionary attributes = snapshot->attributesByName();
        attributes.remove(pf::Value(std::string(AFXQuarantineAttributeName)));
        AFXAttributesStorage::makeWithAttributesByName(std::move(attributes))->setAttributesForURL(url);
    }
    pf::Ref<pf::Error> registryError;
    const auto registry = pf::ApplicationRegistry::open(&registryError);
    if (!registry || !registry->registerApplication(destination, &registryError)) {
        KT_LOG_INFO("Can't register %@ with the application registry: %@", destination, registryError);
    }
}

}  // namespace

std::string_view AFXRequirementForValidation(AFXValidation validation) {
    switch (validation) {
        case AFXValidationNone: return {};
        case AFXValidationAppleAnchor: return kAppleAnchorRequirement;
        case AFXValidationTeamAnchor: return kTeamAnchorRequirement;
    }
    KT_PARAMETER_ASSERT_TEXT(false, "validation is AFXValidationNone, AFXValidationAppleAnchor or AFXValidationTeamAnchor");
    return {};
}

std::optional<pf::URL> AFXUnpack(const pf::URL& archiveURL, const AFXProgressHandler& progressHandler,
                                 pf::Ref<pf::Error>* error, std::optional<pf::URL>* unpackFolderURL) {
    KT_PARAMETER_ASSERT(progressHandler);
    std::optional<pf::URL> folder;
    pf::Ref<pf::Error> unpackError;
    KTUnarchiver::unpackArchiveAtURL(archiveURL, std::nullopt, false, progressHandler,
                                     [&](const std::optional<pf::URL>& resultURL, const pf::Ref<pf::Error>& failure) {
                                         folder = resultURL;
                                         unpackError = failure;
                                     });
    if (unpackError) {
        KT_LOG_ERROR("Unpack error for archive at %@ (%@)", archiveURL, unpackError);
        if (folder) pf::FileManager::removeItem(folder->path());
        if (error)
            *error = unpackFailure(unpackError);
        return std::nullopt;
    }
    KT_ASSERT(folder.has_value(), "The unarchiver gave neither a folder nor an error for %@", archiveURL);

    pf::DirectoryEnumerator enumerator(folder->path(), pf::DirectoryEnumerator::SkipsHiddenFiles);
    while (const std::optional<std::string> path = enumerator.next()) {
        if (lowercased(pf::URL::fileURLWithPath(*path).pathExtension()) != "app") continue;
        // A link would be checked through its target but moved as a link: only a folder is a
        // bundle.
        struct stat info {};
        if (::lstat(path->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            KT_LOG_ERROR("Unpack error for archive at %@: %@ is not a folder", archiveURL, *path);
            pf::Ref<pf::Error> notFolder;
            pf::reportPOSIXError(&notFolder, ELOOP, "The bundle is not a folder:", *path);
            pf::FileManager::removeItem(folder->path());
            if (error)
                *error = unpackFailure(notFolder);
            return std::nullopt;
        }
        if (unpackFolderURL) *unpackFolderURL = folder;
        return pf::URL::fileURLWithPath(*path, true);
    }
    pf::FileManager::removeItem(folder->path());
    if (error) *error = afx_didFailToUnpackApp();
    return std::nullopt;
}

std::string AFXRequirementForMakerApp(std::string_view bundleIdentifier) {
    std::string quoted;
    for (const char c : bundleIdentifier) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return "identifier \"" + quoted + "\" and " + std::string(kTeamAnchorRequirement);
}

bool AFXValidateApp(const pf::URL& bundleURL, AFXValidation validation, pf::Ref<pf::Error>* error) {
    const std::string_view requirement = AFXRequirementForValidation(validation);
    if (validation == AFXValidationNone) return true;
    return AFXValidateAppWithRequirement(bundleURL, requirement, error);
}

bool AFXValidateAppWithRequirement(const pf::URL& bundleURL, std::string_view requirement, pf::Ref<pf::Error>* error) {
    pf::Ref<pf::Error> checkerError;
    const bool valid = KTCodeSignatureChecker::codeSignatureAtURL(bundleURL, requirement, &checkerError);
    if (!valid) KT_LOG_ERROR("App validation error for %@ (%@)", bundleURL, checkerError);
    if (error) *error = valid ? nullptr : afx_appSignatureCheckFailedWithError(checkerError);
    return valid;
}

bool AFXFixPermissions(const pf::URL& url, pf::Ref<pf::Error>* error) {
    const std::string path = url.path();
    // Held by a descriptor, so the item checked is the item changed even if its name is
    // swapped for a link meanwhile.
    const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return pf::reportPOSIXError(error, errno, "Couldn't read the attributes of", path);
    struct stat info {};
    bool repaired = ::fstat(fd, &info) == 0;
    int failure = errno;
    if (repaired && !S_ISLNK(info.st_mode)) {
        const mode_t mode = info.st_mode & 07777;
        const std::string handle = "/proc/self/fd/" + std::to_string(fd);
        repaired = repairedMode(mode) == mode || ::chmod(handle.c_str(), repairedMode(mode)) == 0;
        failure = errno;
    }
    ::close(fd);
    return repaired || pf::reportPOSIXError(error, failure, "Couldn't change the permissions of", path);
}

bool AFXFixPermissionsRecursive(const pf::URL& url, const AFXPermissionErrorHandler& handler) {
    pf::Ref<pf::Error> error;
    if (!AFXFixPermissions(url, &error) && handler && !handler(error)) return false;
    bool stopped = false;
    pf::DirectoryEnumerator enumerator(url.path(), 0, [&](const std::string&, const pf::Ref<pf::Error>& failure) {
        if (handler && !handler(failure)) stopped = true;
        return !stopped;
    });
    while (const std::optional<std::string> path = enumerator.next()) {
        if (!AFXFixPermissions(pf::URL::fileURLWithPath(*path), &error) && handler && !handler(error)) return false;
    }
    return !stopped;
}

std::optional<pf::URL> AFXCopyApp(const pf::URL& sourceURL, const pf::URL& destinationURL, bool placeInLaunchpadGroup,
                                  pf::Ref<pf::Error>* error) {
    return AFXPutApp(sourceURL, destinationURL, false, placeInLaunchpadGroup, AFXLaunchpadWaitInterval, error);
}

std::optional<pf::URL> AFXMoveApp(const pf::URL& sourceURL, const pf::URL& destinationURL, bool placeInLaunchpadGroup,
                                  pf::Ref<pf::Error>* error) {
    return AFXPutApp(sourceURL, destinationURL, true, placeInLaunchpadGroup, AFXLaunchpadWaitInterval, error);
}

namespace {

// Makes the destination's folder when missing, then makes sure nobody but this user and root
// can change what lies in it, links on the way included (checked once the folders exist, so
// whatever others planted before is seen).
bool prepareDestinationFolder(const std::string& folder, pf::Ref<pf::Error>* error) {
    if (!pf::FileManager::createDirectory(folder, true, error))
        return false;
    if (pf::isTrustedFolder(folder))
        return true;
    return pf::reportPOSIXError(error, EPERM, "Others than this user may change the folder",
                                folder);
}

// AFXPutApp of the item at `sourceURL`, or of `held` when given (its path is then the source).
std::optional<pf::URL> putApp(const pf::URL& sourceURL, const HeldBundle* held,
                              const pf::URL& destinationURL, bool move, bool placeInLaunchpadGroup,
                              double launchpadWait, pf::Ref<pf::Error>* error) {
    pf::Ref<pf::Error> putError;
    std::string destination;
    {
        CleanupChain cleanups;
        const std::optional<pf::URL> pathURL = pf::FileReference::filePathURL(destinationURL);
        destination = pathURL ? pathURL->path() : std::string();
        while (destination.size() > 1 && destination.ends_with('/')) destination.pop_back();
        const std::string parent = pf::FileManager::deletingLastPathComponent(destination);
        if (destination.empty() || destination == "/" || parent.empty()) {
            putError = afx_makeErrorOfMissingObjectOfKind("destination url for installation");
        } else if (!prepareDestinationFolder(parent, &putError)) {
            // Nothing was touched: the folder is missing or others may change what lies in it.
        } else {
            pf::Ref<AFXAttributesStorage> snapshot;
            if (pf::FileManager::fileExists(destination))
                snapshot = AFXAttributesStorage::storageForURL(pf::URL::fileURLWithPath(destination));

            std::string source = sourceURL.path();
            if (placeInLaunchpadGroup && pf::FileManager::itemExists(source)) {
                if (auto staged = stageInLaunchpadGroup(source, held, destination, move,
                                                        launchpadWait, cleanups)) {
                    // Staged in a private folder of ours: from there on the path is the source.
                    source = std::move(*staged);
                    held = nullptr;
                    move = true;
                }
            }

            // The backup waits beside the destination, on its file system: putting it aside
            // and bringing it back are renames, which can't fail half-way or fill a disk.
            std::string backup;
            if (pf::FileManager::itemExists(destination)) {
                const std::string folder = parent + "/" + std::string(kBackupFolderPrefix) + pf::UUID::random().string();
                const std::string aside = folder + "/" + pf::FileManager::lastPathComponent(destination);
                if (pf::FileManager::createDirectory(folder, true, nullptr, 0700) &&
                    pf::FileManager::moveItem(destination, aside)) {
                    backup = aside;
                }
                cleanups.add([folder] {
                    if (pf::FileManager::itemExists(folder)) pf::FileManager::removeItem(folder);
                });
            }

            if (source.empty() || !pf::FileManager::itemExists(source)) {
                putError = afx_makeErrorOfMissingObjectOfKind("source url for putting app in place");
            } else {
                put(source, held, destination, move, &putError);
            }
            if (putError) {
                cleanups.add([backup, destination] {
                    if (backup.empty()) return;
                    if (pf::FileManager::itemExists(destination)) pf::FileManager::removeItem(destination);
                    pf::FileManager::moveItem(backup, destination);
                });
            } else {
                performPostPutActions(destination, snapshot);
            }
        }
    }
    if (putError) KT_LOG_ERROR("Error while installing app at url %@: %@", destinationURL, putError);
    if (error) *error = putError;
    if (putError) return std::nullopt;
    return pf::URL::fileURLWithPath(destination, true);
}

}  // namespace

std::optional<pf::URL> AFXPutApp(const pf::URL& sourceURL, const pf::URL& destinationURL, bool move,
                                 bool placeInLaunchpadGroup, double launchpadWait,
                                 pf::Ref<pf::Error>* error) {
    return putApp(sourceURL, nullptr, destinationURL, move, placeInLaunchpadGroup, launchpadWait,
                  error);
}

std::optional<pf::URL> AFXInstallApp(const pf::URL& archiveURL, const pf::URL& destinationURL, bool appendBundleName,
                                     AFXValidation validation, bool placeInLaunchpadGroup,
                                     const AFXProgressHandler& progressHandler, pf::Ref<pf::Error>* error,
                                     const KTCancellation* cancellation) {
    const std::string_view requirement = AFXRequirementForValidation(validation);  // a wrong value stops here
    return installApp(archiveURL, destinationURL, appendBundleName, validation == AFXValidationNone, requirement,
                      placeInLaunchpadGroup, progressHandler, error, cancellation);
}

std::optional<pf::URL> AFXInstallAppWithRequirement(const pf::URL& archiveURL, const pf::URL& destinationURL,
                                                    bool appendBundleName, std::string_view requirement,
                                                    bool placeInLaunchpadGroup, const AFXProgressHandler& progressHandler,
                                                    pf::Ref<pf::Error>* error, const KTCancellation* cancellation) {
    KT_PARAMETER_ASSERT(!requirement.empty());
    return installApp(archiveURL, destinationURL, appendBundleName, false, requirement, placeInLaunchpadGroup,
                      progressHandler, error, cancellation);
}

namespace {

std::optional<pf::URL> installApp(const pf::URL& archiveURL, const pf::URL& destinationURL, bool appendBundleName,
                                  bool unchecked, std::string_view requirement, bool placeInLaunchpadGroup,
                                  const AFXProgressHandler& progressHandler, pf::Ref<pf::Error>* error,
                                  const KTCancellation* cancellation) {
    KT_PARAMETER_ASSERT(progressHandler);
    double reported = 0.0;
    auto report = [&](double fraction) {
        if (fraction <= reported) return;
        reported = fraction;
        progressHandler(fraction);
    };
    auto fail = [&](pf::Ref<pf::Error> failure) -> std::optional<pf::URL> {
        if (error) *error = std::move(failure);
        return std::nullopt;
    };

    if (isCancelled(cancellation)) return fail(afx_cancel());
    pf::Ref<pf::Error> stepError;
    std::optional<pf::URL> unpackFolder;
    const std::optional<pf::URL> bundle =
        AFXUnpack(archiveURL, [&](double fraction) { report(std::clamp(fraction, 0.0, 1.0) * 0.8); }, &stepError,
                  &unpackFolder);
    const FolderRemoval removal(unpackFolder);
    if (!bundle) return fail(stepError);

    if (isCancelled(cancellation)) return fail(afx_cancel());
    // What is repaired and checked is what is moved: the bundle folder held by descriptor.
    const std::unique_ptr<HeldBundle> held = HeldBundle::hold(bundle->path(), &stepError);
    if (!held)
        return fail(unpackFailure(stepError));
    const pf::URL handle = pf::URL::fileURLWithPath(held->handlePath(), true);
    // Repaired before the check, in the private unpack folder: once the signature holds,
    // nobody but this user can change a file of the bundle on its way into place.
    held->repairRootPermissions();
    AFXFixPermissionsRecursive(handle);
    if (!unchecked && !AFXValidateAppWithRequirement(handle, requirement, &stepError)) return fail(stepError);
    report(0.9);

    if (isCancelled(cancellation)) return fail(afx_cancel());
    const pf::URL destination =
        appendBundleName ? pf::URL::fileURLWithPath(destinationURL.path() + "/" + bundle->lastPathComponent(), true)
                         : destinationURL;
    std::optional<pf::URL> installed =
        putApp(*bundle, held.get(), destination, true, placeInLaunchpadGroup,
               AFXLaunchpadWaitInterval, &stepError);
    if (!installed) return fail(stepError);
    report(1.0);
    if (error) *error = nullptr;
    return installed;
}

}  // namespace
