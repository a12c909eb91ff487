#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Error.h"

namespace pf {

// The per-user folder where service sockets and notification sockets live:
// $QUORIX_RUNTIME_DIR, else $XDG_RUNTIME_DIR/quorix. It is made on first use with mode 0700
// (missing parents too, also 0700) and refused (InsecureRuntimeFolder) when it is not a real
// folder (a symbolic link, say), belongs to another user, or is open to group or others —
// anyone who could write there could pose as a service.
// Without either variable there is no private place the user's processes share by name, and
// a fixed name in /tmp could be made first by someone else: the folder is then made by
// mkdtemp ("$TMPDIR/quorix-XXXXXX", else in /tmp) and its path recorded in
// "$XDG_STATE_HOME/quorix-runtime/folder" (a 0600 file in a 0700 folder), where the user's
// other processes find it; a recorded folder that is gone or no longer private is replaced
// by a new one, never re-made under its old name. The environment is read on every call, so
// tests point the program at folders of their own.
// Thread rule: stateless; safe from any thread.
std::optional<std::string> runtimeDirectory(Ref<Error>* error = nullptr);

// A folder below the runtime folder, made and checked the same way.
std::optional<std::string> runtimeSubdirectory(std::string_view name, Ref<Error>* error = nullptr);

// Makes `path` (and missing parents) with mode 0700 and checks it as above.
bool ensurePrivateDirectory(const std::string& path, Ref<Error>* error = nullptr);

// Where sockets live. A socket address holds at most 107 bytes of path, so a runtime folder
// longer than kLongestSocketRuntimeFolder is stood in for by a short private folder made by
// mkdtemp ("/tmp/qx-XXXXXX") whose path is recorded in "<runtime folder>/socket-folder";
// every process of the user finds the same one there, checked like the runtime folder.
inline constexpr std::size_t kLongestSocketRuntimeFolder = 40;
std::optional<std::string> socketDirectory(Ref<Error>* error = nullptr);
// A folder below the socket folder, made and checked the same way.
std::optional<std::string> socketSubdirectory(std::string_view name, Ref<Error>* error = nullptr);

// The socket of a named service: "<socket folder>/<name>.socket". Names are printable
// ASCII without '/' or spaces, not starting with '.', and short enough for a socket address;
// anything else is refused (InvalidName).
std::optional<std::string> serviceSocketPath(std::string_view serviceName, Ref<Error>* error = nullptr);

}  // namespace pf
