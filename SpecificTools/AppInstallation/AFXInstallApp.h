#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/URL.h"

class KTCancellation;

// Turning a downloaded application archive into an installed, launchable bundle: unpack
// the archive and find the bundle in it, check its code signature against a requirement,
// put it at its destination (copy or move) keeping a backup of whatever was there,
// optionally let Launchpad file it into a group, then repair permissions, lift the
// quarantine, carry the old bundle's extended attributes over and register the bundle with
// the application registry (which writes its desktop entry).
//
// Every function blocks the calling thread (unpacking, hashing the bundle, copying, the
// Launchpad wait): call them off the main queue. Failures are logged and come back as the
// framework's catalogue errors in the optional out-parameter.
// Thread rule: stateless free functions; safe from any thread, one installation per
// destination at a time.

// The requirement that AFXValidateApp checks.
enum AFXValidation : long {
    AFXValidationNone = 0,          // none: validation always succeeds
    AFXValidationAppleAnchor = 1,   // "anchor apple generic"
    AFXValidationTeamAnchor = 2,    // the platform's anchor and the maker's team identifier
};

// The maker's code-signing team identifier (the leaf certificate's subject.OU).
inline constexpr std::string_view AFXMakerTeamIdentifier = "K4RT9WZ2NB";
// How long AFXCopyApp and AFXMoveApp let Launchpad take to list a placed bundle, in seconds.
inline constexpr double AFXLaunchpadWaitInterval = 10.0;
// How much longer than its own limit the put waits for the Launchpad watcher to answer
// before going on without it, in seconds.
inline constexpr double AFXLaunchpadAnswerGrace = 2.0;

// A completed fraction from 0.0 to 1.0.
using AFXProgressHandler = std::function<void(double fraction)>;
// Told about one item whose permissions could not be repaired; true goes on with the next.
using AFXPermissionErrorHandler = std::function<bool(const pf::Ref<pf::Error>& error)>;

// The requirement text of a validation (empty for AFXValidationNone); any other value is a
// programming error.
std::string_view AFXRequirementForValidation(AFXValidation validation);

// The requirement of an app of the maker's team whose signing identifier is
// `bundleIdentifier`: the team's requirement, pinned to that one app (quotes and backslashes
// in the identifier are escaped, so it can't change the requirement's meaning).
std::string AFXRequirementForMakerApp(std::string_view bundleIdentifier);

// Unpacks the archive (ZIP or disk image) into a fresh private folder below the temporary
// folder and returns the first bundle (".app" in any case) of a deep walk that skips hidden
// items, so an outer bundle wins over what it contains; that bundle must be a folder (a
// link is refused). `progressHandler` (required) gets the unarchiver's fractions, on the
// unarchiver's queue, before the call returns. Failure: afx_didFailToUnpackApp, and the
// folder is gone. On success `unpackFolderURL`, when
// given, receives the folder: the caller removes it once done with the bundle.
std::optional<pf::URL> AFXUnpack(const pf::URL& archiveURL, const AFXProgressHandler& progressHandler,
                                 pf::Ref<pf::Error>* error = nullptr, std::optional<pf::URL>* unpackFolderURL = nullptr);

// Checks the bundle's code signature against the validation's requirement. On failure the
// error is afx_appSignatureCheckFailedWithError over the checker's error; on success it is
// set to null, except for AFXValidationNone, which touches neither the bundle nor `error`.
bool AFXValidateApp(const pf::URL& bundleURL, AFXValidation validation, pf::Ref<pf::Error>* error = nullptr);
// The same against a requirement text; an empty text is refused like a signature that fails.
bool AFXValidateAppWithRequirement(const pf::URL& bundleURL, std::string_view requirement, pf::Ref<pf::Error>* error = nullptr);

// Permission repair of one item: whatever the owner may read or execute, group and others
// may too; nobody but the owner may write, and set-user-ID and set-group-ID bits are
// cleared (everyone may now run the file). 0750 and 0700 become 0755, 0600 becomes 0644,
// 0666 and 0777 lose the others' and group's write. A symbolic link is left alone
// (its target may lie anywhere) and counts as repaired.
bool AFXFixPermissions(const pf::URL& url, pf::Ref<pf::Error>* error = nullptr);
// The item, then everything below it (links never followed). Failures of single items and
// folders that can't be listed go to `handler`, which decides whether to go on; without a
// handler they are passed over. False when the handler said stop.
bool AFXFixPermissionsRecursive(const pf::URL& url, const AFXPermissionErrorHandler& handler = nullptr);

// AFXPutApp without and with moving, with AFXLaunchpadWaitInterval.
std::optional<pf::URL> AFXCopyApp(const pf::URL& sourceURL, const pf::URL& destinationURL, bool placeInLaunchpadGroup,
                                  pf::Ref<pf::Error>* error = nullptr);
std::optional<pf::URL> AFXMoveApp(const pf::URL& sourceURL, const pf::URL& destinationURL, bool placeInLaunchpadGroup,
                                  pf::Ref<pf::Error>* error = nullptr);

// Puts the bundle at `sourceURL` at `destinationURL` (its parents made as needed) and
// returns the destination's file URL. The destination's folder must be one that only this
// user and root can change (pf::isTrustedFolder: no folder others may write, no link of
// someone else's on the way); otherwise nothing is touched and the error is EPERM.
//
// An item already at the destination is first moved into a hidden backup folder beside
// it (same file system: a rename, never a copy) and comes back if the put fails; the backup
// is removed either way, so a failed put leaves the destination as it was. With
// `placeInLaunchpadGroup`, a destination below a group folder of the machine-wide
// Applications folder is first staged in a hidden, private "_tmp_<UUID>" folder beside it until
// Launchpad lists it in the group (at most `launchpadWait` seconds, an hour at the most, plus
// AFXLaunchpadAnswerGrace for the watcher's answer), then moved into place.
//
// After a successful put: permission repair (failures logged), quarantine removal, the
// old item's extended attributes written onto the new one (its quarantine excepted) and
// registration with the application registry. Errors: afx_makeErrorOfMissingObjectOfKind
// for a destination without a file path or parent ("destination url for installation") or
// a missing source ("source url for putting app in place"), else the file system's error.
std::optional<pf::URL> AFXPutApp(const pf::URL& sourceURL, const pf::URL& destinationURL, bool move,
                                 bool placeInLaunchpadGroup, double launchpadWait, pf::Ref<pf::Error>* error = nullptr);

// Installs the application in the archive at `archiveURL`: AFXUnpack, AFXValidateApp,
// then AFXMoveApp to `destinationURL` (with the bundle's own name appended when
// `appendBundleName`). The unpacked bundle's permissions are repaired before its signature
// is checked, so from the check on nobody but this user can change it; nothing is put in
// place unless the signature satisfies the requirement. The bundle folder is held by
// descriptor (a link at its root is refused) from the repair to the move, so the folder
// checked is the folder moved: a bundle swapped in its place meanwhile is refused. The unpack
// folder is removed on every path. Returns the installed bundle's URL; `error` receives the first
// error met (and is set to null on success).
//
// Progress (`progressHandler` is required): the unpacking's fraction × 0.8, 0.9 once the
// signature holds, 1.0 once the bundle is in place. Fractions only rise, and a failed step
// reports nothing more. The unpacking's fractions come from the unarchiver's queue, the
// rest from the calling thread; all of them before the call returns.
//
// `cancellation`, when given, is looked at before each step (unpack, validation, put); a
// cancelled installation ends with afx_cancel() and leaves nothing behind. A put that has
// begun is finished, so the destination never holds half a bundle.
std::optional<pf::URL> AFXInstallApp(const pf::URL& archiveURL, const pf::URL& destinationURL, bool appendBundleName,
                                     AFXValidation validation, bool placeInLaunchpadGroup,
                                     const AFXProgressHandler& progressHandler, pf::Ref<pf::Error>* error = nullptr,
                                     const KTCancellation* cancellation = nullptr);
// The same with the signature checked against a requirement text (never empty).
std::optional<pf::URL> AFXInstallAppWithRequirement(const pf::URL& archiveURL, const pf::URL& destinationURL,
                                                    bool appendBundleName, std::string_view requirement,
                                                    bool placeInLaunchpadGroup, const AFXProgressHandler& progressHandler,
                                                    pf::Ref<pf::Error>* error = nullptr,
                                                    const KTCancellation* cancellation = nullptr);
