/*
 * Tests the resolver only on names the machine answers itself. Localhost and numeric addresses
 * resolve with the given port, and bracketed IPv6 literals are unwrapped. Failed lookups come back
 * as CannotFindHost with the getaddrinfo domain underneath, and the asynchronous form answers on
 * the queue it was given.
 */
#include "Platform/Net/HostResolver.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/Net/URLError.h"

namespace pf {
namespace {

// Only names the machine answers itself (numeric addresses, localhost from the hosts
// file): the tests never ask a name server.
TEST(HostResolverTest, ResolvesLocalNamesAndNumericAddresses) {
    Ref<Error> error;
    const auto local = HostResolver::resolve("localhost", 443, HostResolver::Family::Any, &error);
    ASSERT_FALSE(local.empty()) << error->description();
    for (const SocketAddress& address : local) {
        EXPECT_TRUE(address.isLoopback()) << address.description();
        EXPECT_EQ(address.port(), 443);
    }
    struct Case {
        const char* host;
        HostResolver::Family family;
        const char* expected;
    };
    // "[::1]" checks the bracket stripping, and "localhost" with the IPv4 family must give
    // 127.0.0.1. Only the first address is compared, because that is the resolver's preferred one.
    const Case cases[] = {
        {"127.0.0.1", HostResolver::Family::Any, "127.0.0.1:80"},
        {"::1", HostResolver::Family::Any, "[::1]:80"},
        {"[::1]", HostResolver::Family::IPv6, "[::1]:80"},
        {"localhost", HostResolver::Family::IPv4, "127.0.0.1:80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const auto addresses = HostResolver::resolve(c.host, 80, c.family);
        ASSERT_FALSE(addresses.empty());
        EXPECT_EQ(addresses.front().description(), c.expected);
    }
}

TEST(HostResolverTest, FailuresAreHostNotFound) {
    // "" is rejected before getaddrinfo; the other two are not valid numeric hosts, so with
    // numericOnly they fail with a code outside the DNSLookupFailed group.
    for (const char* host : {"", "no-such-host.invalid", "999.1.1.1"}) {
        SCOPED_TRACE(host);
        Ref<Error> error;
        // numericOnly: the name never reaches a name server.
        EXPECT_TRUE(HostResolver::resolve(host, 0, HostResolver::Family::Any, &error, true).empty());
        EXPECT_TRUE(isURLError(error, URLErrorCode::CannotFindHost)) << (error ? error->description() : "no error");
        ASSERT_TRUE(error->underlyingError());
        EXPECT_EQ(error->underlyingError()->domain(), HostResolver::kHostResolverErrorDomain);
    }
}

TEST(HostResolverTest, AsynchronousResolutionAnswersOnTheGivenQueue) {
    auto queue = DispatchQueue::makeSerial("resolver-test");
    DispatchSemaphore done;
    HostResolver::resolveAsync("127.0.0.1", 8080, HostResolver::Family::Any, queue,
                               [&](const std::vector<SocketAddress>& addresses, const Ref<Error>& error) {
                                   // The completion must run on the queue passed in, not on the
                                   // resolver's worker.
                                   EXPECT_TRUE(queue->isCurrent());
                                   EXPECT_EQ(error, nullptr);
                                   ASSERT_EQ(addresses.size(), 1u);
                                   EXPECT_EQ(addresses[0].description(), "127.0.0.1:8080");
                                   done.signal();
                               });
    // The bound turns a completion that never arrives into a test failure instead of a hang.
    EXPECT_TRUE(done.wait(dispatchTimeAfter(std::chrono::seconds(60))));
}

}  // namespace
}  // namespace pf
