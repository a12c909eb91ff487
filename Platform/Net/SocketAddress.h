#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pf {

// An IPv4 or IPv6 socket address (address and port).
// Value type.
class SocketAddress {
public:
    SocketAddress() = default;
    // A numeric address ("127.0.0.1", "::1", "fe80::1%lo"); none for anything else.
    static std::optional<SocketAddress> fromString(std::string_view address, std::uint16_t port = 0);
    // None unless the family is AF_INET or AF_INET6 and the length fits.
    static std::optional<SocketAddress> fromSockaddr(const sockaddr* address, socklen_t length);
    // 0.0.0.0 port 0: "anywhere", the target of an Internet-wide reachability check.
    static SocketAddress ipv4Any();

    int family() const { return storage_.ss_family; }  // AF_INET, AF_INET6, or AF_UNSPEC when empty
    bool isValid() const { return length_ > 0; }
    std::uint16_t port() const;
    // "127.0.0.1", "::1"
    std::string addressString() const;
    // "127.0.0.1:443", "[::1]:443"
    std::string description() const;
    bool isLoopback() const;
    bool isUnspecified() const;

    const sockaddr* sockaddrPointer() const { return reinterpret_cast<const sockaddr*>(&storage_); }
    socklen_t length() const { return length_; }

    bool operator==(const SocketAddress& other) const;

private:
    sockaddr_storage storage_{};
    socklen_t length_ = 0;
};

}  // namespace pf
