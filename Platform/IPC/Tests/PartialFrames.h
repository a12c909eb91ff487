#pragma once

// Sends the start of a frame that announces itself as nearly the largest allowed and never
// finishes it: what a peer does to make a service hold memory.

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Platform/IPC/Frame.h"

namespace pf::test {

// Sends `bytes` of such a frame on the connected stream `socket`; true when the other side
// dropped the connection on the way.
inline bool sendPartOfALargeFrame(int socket, std::size_t bytes) {
    const timeval patience{10,
                           0};  // a side that neither reads nor drops fails the test, not hangs it
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    std::vector<std::uint8_t> chunk(256 * 1024, 0);
    const std::uint32_t length = Frame::kDefaultMaxSize - Frame::kLengthSize - 64;
    std::memcpy(chunk.data(), &length, sizeof length);
    for (std::size_t sent = 0; sent < bytes;) {
        const ssize_t count =
            ::send(socket, chunk.data(), std::min(chunk.size(), bytes - sent), MSG_NOSIGNAL);
        if (count <= 0)
            return errno == EPIPE || errno == ECONNRESET;
        sent += static_cast<std::size_t>(count);
        std::memset(chunk.data(), 0, sizeof length);
    }
    return false;
}

}  // namespace pf::test
