#pragma once

#include <string_view>

#include "Platform/IPC/FileDescriptor.h"

namespace pf {

// Listening sockets a service manager handed this process at its start (socket activation:
// LISTEN_PID names this process, LISTEN_FDS counts the descriptors from 3 on). A named
// listener takes the one bound to its socket path instead of binding its own, so the first
// connection, which made the manager start this process, is accepted, and the socket stays
// the manager's when the listener goes (it is not removed).
// Thread rule: thread-safe; each descriptor is handed out once.
// The activated listening socket bound to `socketPath`, or an empty descriptor.
FileDescriptor takeActivatedSocket(std::string_view socketPath);

}  // namespace pf
