#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Foundation/Error.h"

namespace pf {

// Failures of connections, listeners and distributed notifications. Errors of the kernel
// behind them come as their underlying error (pf.POSIX domain).
inline constexpr std::string_view kIPCErrorDomain = "pf.IPC";

enum class IPCErrorCode : std::int64_t {
    Interrupted = 1,           // the peer went away; a named-service connection may be used again
    Invalidated = 2,           // the connection can never be used again
    MessageRefused = 3,        // the receiver's decoder refused an argument (class not allowed, corrupt)
    UnknownMethod = 4,         // the interface or the exported object has no such method
    InvalidArguments = 5,      // wrong argument count, or a reply where none is expected
    MessageTooLarge = 6,       // the frame would exceed the size cap
    NoReply = 7,               // the receiver dropped the call without answering it
    PeerNotTrusted = 8,        // the peer runs as another user, or refused us
    WouldDeadlock = 9,         // a synchronous call on the thread that reads its own replies
    ServiceUnavailable = 10,   // nothing listens under the service name
    NameInUse = 11,            // another listener serves the name
    InsecureRuntimeFolder = 12,// the runtime folder is someone else's or open to others
    InvalidName = 13,          // a service name that cannot name a socket
    SendBufferFull = 14,       // the peer has stopped reading and too much is waiting for it
    ProtocolViolation = 15,    // the peer sent something that is not a valid frame
    NotResumed = 16,           // a message on a connection that was never resumed
    NotCodable = 17,           // a value that cannot travel (encoding failed)
    TimedOut = 18,             // a call's deadline passed before its answer came
    Cancelled = 19,            // the caller cancelled the call before its answer came
    TooManyConnections = 20,   // the listener holds as many connections as it may
    OutOfResources = 21,       // memory or threads ran out; the operation was abandoned
};

// An error of kIPCErrorDomain with a localized description and an optional underlying error.
Ref<Error> ipcError(IPCErrorCode code, std::string description, Ref<Error> underlying = nullptr);
bool isIPCError(const Ref<Error>& error, IPCErrorCode code);

}  // namespace pf
