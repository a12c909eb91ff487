#pragma once

#include "Platform/Foundation/URL.h"

// Whether an application copy has been thrown away or lies inside a backup, so it must
// not count as installed nor be watched.
//
// In the trash: some component of the path is ".Trash" (the per-volume "<mount>/.Trash/
// <uid>" form included) or ".Trash-<uid>" (the freedesktop per-volume trash), or the path
// lies in the user's trash folder ($XDG_DATA_HOME/Trash).
// In a backup, tested in this order: a path component with the extension "backupdb"; an
// item whose name begins with "_ccc safetynet" (any letter case) directly inside the copy
// or any folder above it; an existing folder above the copy (or the copy itself) whose
// extension is "wrp" followed by a decimal number without leading zeros ("x.wrp12").
//
// Reference URLs are tested at their item's current path; a URL that is not a file URL
// is neither.
// Thread rule: stateless; safe from any thread.
bool AFXURLIsInTrash(const pf::URL& url);
bool AFXURLIsInBackup(const pf::URL& url);
bool AFXURLIsLostForMonitoring(const pf::URL& url);
