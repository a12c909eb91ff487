#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Net/SocketAddress.h"

namespace pf {

// Name resolution with the system's resolver (files, DNS, whatever the name-service
// switch says). Numeric addresses come back as they are. Results keep the resolver's
// order (its preference) without duplicates. Failures are URL-loading errors: -1003 for a
// name that does not exist, -1006 for a lookup that could not be made (no answer from the
// servers), each with the resolver's own failure as underlying error (domain
// kHostResolverErrorDomain, code: the getaddrinfo result).
// Thread rule: stateless; safe from any thread.
class HostResolver {
public:
    static constexpr std::string_view kHostResolverErrorDomain = "pf.getaddrinfo";
    enum class Family { Any, IPv4, IPv6 };
    using Completion = std::function<void(const std::vector<SocketAddress>& addresses, const Ref<Error>& error)>;

    // Blocks until the resolver answers. `numericOnly` never asks a name server.
    static std::vector<SocketAddress> resolve(std::string_view host, std::uint16_t port = 0, Family family = Family::Any,
                                              Ref<Error>* error = nullptr, bool numericOnly = false);
    // Resolves on a utility-priority worker and calls `completion` on `queue`.
    static void resolveAsync(std::string host, std::uint16_t port, Family family, DispatchQueueRef queue,
                             Completion completion);
};

}  // namespace pf
