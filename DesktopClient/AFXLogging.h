#pragma once

#include <string_view>
#include <vector>

#include "Platform/Foundation/URL.h"

// The logging of the desktop client's programs (Quorix, QuorixAgent), on the process's one
// log (pf::Log): AFXSetupLogger(tag) keeps the console, adds the system log when a log socket
// exists (AFXSystemLogSink) and daily rolling files in the client's logs folder
// (<Logs>/Quorix, i.e. $XDG_STATE_HOME/logs/Quorix; 7 files kept), every line starting with
// the tag's prefix (AFXLogFormatter::prefixForTag, also the console's prefix). Once per
// process; later calls do nothing. The sinks stay for the life of the process.
// (A sandboxed program would also write into the real home's logs folder; the store's
// programs here are not sandboxed, so there is one folder.)
// AFXGetSortedLogFiles lists the files of every rolling file logger installed, newest first,
// in the order the loggers were installed: empty when none was (the installer).
// Thread rule: thread-safe.
void AFXSetupLogger(std::string_view tag);
std::vector<pf::URL> AFXGetSortedLogFiles();
