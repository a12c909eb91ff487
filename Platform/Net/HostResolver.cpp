/*
 * Resolves host names synchronously through getaddrinfo. It resolves asynchronously by running the
 * same call on a global utility queue and posting the result to the caller's queue. Every failure
 * goes through resolverError, which keeps the resolver's code (or errno) as underlying error of a
 * URL-loading error.
 */
#include "Platform/Net/HostResolver.h"

#include <netdb.h>

#include <algorithm>

#include "Platform/Dispatch/ThreadPool.h"
#include "Platform/Net/URLError.h"
#include "Platform/System/SystemError.h"

namespace pf {

namespace {

// EAI_AGAIN, EAI_SYSTEM and EAI_MEMORY mean the lookup itself could not be made and map to
// DNSLookupFailed; any other code, EAI_NONAME among them, maps to CannotFindHost.
Ref<Error> resolverError(int result, int savedErrno, std::string_view host) {
    Ref<Error> underlying;
    // With EAI_SYSTEM the real reason is in errno, so the underlying error is built from the errno
    // saved right after the call.
    if (result == EAI_SYSTEM) {
        underlying = posixError(savedErrno, "Could not resolve", host);
    } else {
        underlying = Error::make(std::string(HostResolver::kHostResolverErrorDomain), result,
                                 std::string(::gai_strerror(result)) + ": " + std::string(host));
    }
    const URLErrorCode code =
        (result == EAI_AGAIN || result == EAI_SYSTEM || result == EAI_MEMORY) ? URLErrorCode::DNSLookupFailed
                                                                               : URLErrorCode::CannotFindHost;
    return urlError(code, {}, std::move(underlying));
}

}  // namespace

std::vector<SocketAddress> HostResolver::resolve(std::string_view host, std::uint16_t port, Family family,
                                                 Ref<Error>* error, bool numericOnly) {
    std::string name(host);
    // "[::1]" as written in URLs.
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    // An empty name or an embedded NUL is rejected before getaddrinfo, since c_str() would cut the
    // name at the NUL. Both are reported as EAI_NONAME, which gives CannotFindHost.
    if (name.empty() || name.find('\0') != std::string::npos) {
        if (error) *error = resolverError(EAI_NONAME, 0, host);
        return {};
    }
    addrinfo hints{};
    hints.ai_family = family == Family::IPv4 ? AF_INET : family == Family::IPv6 ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;  // one entry per address instead of one per socket type
    // AI_NUMERICSERV is used because the service is always the decimal port string, so no service
    // database lookup is needed.
    hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    int result = 0;
    int savedErrno = 0;
    {
        ThreadPool::BlockingScope blocking;
        result = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &found);
        // errno is read inside the same scope, directly after getaddrinfo, before any later call
        // can overwrite it.
        savedErrno = errno;
    }
    if (result != 0) {
        if (error) *error = resolverError(result, savedErrno, name);
        return {};
    }
    std::vector<SocketAddress> addresses;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        auto address = SocketAddress::fromSockaddr(entry->ai_addr, entry->ai_addrlen);
        // Keeps the first occurrence of each address, so the resolver's preference order survives.
        // Entries that fromSockaddr cannot convert are skipped.
        if (address && std::find(addresses.begin(), addresses.end(), *address) == addresses.end()) {
            addresses.push_back(*address);
        }
    }
    ::freeaddrinfo(found);
    // A lookup that succeeded but left no usable address is still reported as a name not found.
    if (addresses.empty() && error) *error = resolverError(EAI_NONAME, 0, name);
    return addresses;
}

void HostResolver::resolveAsync(std::string host, std::uint16_t port, Family family, DispatchQueueRef queue,
                                Completion completion) {
    DispatchQueue::global(DispatchQoS::utility)->async(
        [host = std::move(host), port, family, queue = std::move(queue), completion = std::move(completion)] {
            Ref<Error> error;
            std::vector<SocketAddress> addresses = resolve(host, port, family, &error);
            // The worker never calls the completion itself: the addresses and error are carried to
            // the caller's queue, and the completion runs there.
            queue->async([completion, addresses = std::move(addresses), error] { completion(addresses, error); });
        });
}

}  // namespace pf
