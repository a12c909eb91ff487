/*
 * SocketAddress keeps a sockaddr_storage and its length. Both fromString and ipv4Any go through
 * fromSockaddr, which accepts only AF_INET or AF_INET6 and sets length_. Every accessor switches
 * on the family, so a default-constructed address (length 0, AF_UNSPEC) gives port 0, an empty
 * string, and false from both predicates.
 */
#include "Platform/Net/SocketAddress.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>

#include <cstring>

namespace pf {

std::optional<SocketAddress> SocketAddress::fromString(std::string_view address, std::uint16_t port) {
    // An embedded NUL would silently cut the text at c_str(). AI_NUMERICHOST keeps getaddrinfo
    // from making any name lookup.
    if (address.empty() || address.find('\0') != std::string_view::npos) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string host(address);
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) return std::nullopt;
    // Only the first result is used.
    auto result = fromSockaddr(found->ai_addr, found->ai_addrlen);
    ::freeaddrinfo(found);
    return result;
}

std::optional<SocketAddress> SocketAddress::fromSockaddr(const sockaddr* address, socklen_t length) {
    if (!address) return std::nullopt;
    SocketAddress result;
    // length_ is set to the family's full struct size, not the caller's length, which only has to
    // be large enough.
    if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        result.length_ = sizeof(sockaddr_in);
    } else if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        result.length_ = sizeof(sockaddr_in6);
    } else {
        return std::nullopt;
    }
    std::memcpy(&result.storage_, address, result.length_);
    return result;
}

SocketAddress SocketAddress::ipv4Any() {
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = 0;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    return *fromSockaddr(reinterpret_cast<const sockaddr*>(&any), sizeof any);
}

std::uint16_t SocketAddress::port() const {
    if (family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
    if (family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
    return 0;
}

std::string SocketAddress::addressString() const {
    // The extra room holds a "%interface" scope suffix, as in "fe80::1%lo".
    char text[INET6_ADDRSTRLEN + IF_NAMESIZE + 2] = {};
    if (!isValid() || ::getnameinfo(sockaddrPointer(), length_, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) {
        return {};
    }
    return text;
}

std::string SocketAddress::description() const {
    if (!isValid()) return "(invalid address)";
    const std::string address = addressString();
    return (family() == AF_INET6 ? "[" + address + "]" : address) + ":" + std::to_string(port());
}

bool SocketAddress::isLoopback() const {
    if (family() == AF_INET) {
        // The whole 127/8 block counts, for example 127.1.2.3.
        return (ntohl(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr.s_addr) >> 24) == 127;
    }
    if (family() == AF_INET6) {
        const in6_addr& address = reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&address)) return true;
        // IPv4-mapped loopback counts too, for example ::ffff:127.0.0.1.
        return IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127;
    }
    return false;
}

bool SocketAddress::isUnspecified() const {
    if (family() == AF_INET) return reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr.s_addr == htonl(INADDR_ANY);
    if (family() == AF_INET6) return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr);
    return false;
}

// For IPv6, flowinfo is not compared. Two empty addresses reach the final return and compare
// equal.
bool SocketAddress::operator==(const SocketAddress& other) const {
    if (length_ != other.length_ || family() != other.family()) return false;
    if (family() == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&storage_);
        const auto* b = reinterpret_cast<const sockaddr_in*>(&other.storage_);
        return a->sin_port == b->sin_port && a->sin_addr.s_addr == b->sin_addr.s_addr;
    }
    if (family() == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&storage_);
        const auto* b = reinterpret_cast<const sockaddr_in6*>(&other.storage_);
        return a->sin6_port == b->sin6_port && a->sin6_scope_id == b->sin6_scope_id &&
               std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof(in6_addr)) == 0;
    }
    return true;
}

}  // namespace pf
