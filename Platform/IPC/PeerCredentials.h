#pragma once

#include <sys/types.h>

#include <optional>

#include "Platform/Foundation/Error.h"

namespace pf {

// Who is at the other end of a Unix socket, as the kernel recorded it when the socket was
// connected (or, for a socket pair, made). Nothing the peer sends can change it.
struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;

    // The credentials of a connected Unix socket, or none with the error set.
    static std::optional<PeerCredentials> of(int socket, Ref<Error>* error = nullptr);
    // Whether the peer runs as this process's effective user.
    bool isSameUser() const;
};

}  // namespace pf
