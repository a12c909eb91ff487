/*
 * Reads which process, user and group is at the other end of a Unix socket, using the kernel's
 * SO_PEERCRED record, and compares that user with this process's effective user.
 */
#include "Platform/IPC/PeerCredentials.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/System/SystemError.h"

namespace pf {

std::optional<PeerCredentials> PeerCredentials::of(int socket, Ref<Error>* error) {
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    // The length is passed in and out as the option call requires, and on failure errno goes into
    // the error.
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        reportPOSIXError(error, errno, "Reading the peer credentials of a socket");
        return std::nullopt;
    }
    return PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

bool PeerCredentials::isSameUser() const {
    return uid == ::geteuid();
}

}  // namespace pf
