#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "Platform/Foundation/Error.h"

// Opening an application bundle a moment later, from a process of its own, so that the
// launch happens even when this program has ended meanwhile (the installer quits right
// after it asked for the launch).
//
// The bundle is read now, through the application registry's record of it (its
// executable); a detached child (its own session, adopted by init, never waited for) waits
// out the delay and then becomes the bundle's executable. No shell is involved: the path
// is handed over as it is, so spaces, quotes, "$" or line breaks in it mean nothing. The
// child's standard input is /dev/null; its output goes where this program's goes, as with
// every workspace launch.
//
// Thread rule: stateless; safe from any thread.

inline constexpr std::string_view AFXDelayedApplicationLaunchErrorDomain = "AFXDelayedApplicationLaunch";

// The process ID of the waiting child (which becomes the application), or nullopt with the
// error when the bundle has no executable to start or no child could be made.
std::optional<pid_t> AFXOpenApplicationAfterDelay(const std::string& bundlePath, std::chrono::milliseconds delay,
                                                  pf::Ref<pf::Error>* error = nullptr);
