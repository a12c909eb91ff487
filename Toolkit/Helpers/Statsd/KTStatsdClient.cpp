/*
 * Sends statsd lines as UDP datagrams from a private serial queue. The public metric methods only
 * format a line and call send, which queues sendOnQueue with a strong reference to the client.
 * sendOnQueue connects lazily through connectSocket while socket_ is -1, then sends and retries
 * once; on a second failure dropSocket closes the socket, so the following line reconnects.
 * socket_ is touched only on the queue, in make and in the destructor, while the delegate is read
 * under delegateMutex_.
 */
#include "Toolkit/Helpers/Statsd/KTStatsdClient.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "Platform/Foundation/Format.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"

PF_DEFINE_CLASS(KTStatsdClient, pf::Object, )

namespace {

constexpr long kErrorFailed = -1;
constexpr long kErrorTimedOut = -2;
constexpr int kTimeoutMilliseconds = 1000;

void setSendTimeout(int fd) {
    // 1000 ms becomes {1 s, 0 µs}. With it, a blocked send gives up with EAGAIN or EWOULDBLOCK,
    // which sendOnQueue reports as the time-out error.
    timeval timeout{kTimeoutMilliseconds / 1000, (kTimeoutMilliseconds % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// Connects within the time-out (a UDP connect only records the peer, but the rule holds
// for any datagram family).
bool connectWithTimeout(int fd, const sockaddr* address, socklen_t length) {
    // The socket is made non-blocking only for connect, so that poll can bound the wait. The
    // original flags are put back afterwards, so later sends block again under the send time-out.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int result = ::connect(fd, address, length);
    if (result != 0 && errno == EINPROGRESS) {
        pollfd watched{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        // Success needs the socket to become writable within the time-out with SO_ERROR clear. A
        // connect that fails at once with any other errno leaves result at -1.
        result = ::poll(&watched, 1, kTimeoutMilliseconds) == 1 &&
                         ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0
                     ? 0
                     : -1;
    }
    ::fcntl(fd, F_SETFL, flags);
    return result == 0;
}

}  // namespace

pf::Ref<KTStatsdClient> KTStatsdClient::make(std::string host, std::uint16_t port, std::string ns, int socket) {
    KT_PARAMETER_ASSERT_TEXT(!host.empty(), "host");
    KT_PARAMETER_ASSERT_TEXT(!ns.empty(), "namespace");
    auto client = pf::make<KTStatsdClient>();
    client->host_ = std::move(host);
    // Port 0 maps to kDefaultPort, so make(host, 0, ns) talks to 8125.
    client->port_ = port == 0 ? kDefaultPort : port;
    client->namespace_ = std::move(ns);
    client->socket_ = socket;
    // A handed-in socket gets the same send time-out that connectSocket gives its own sockets.
    if (socket >= 0) setSendTimeout(socket);
    client->internalQueue_ = pf::DispatchQueue::makeSerial("com.brevik.statsd-client.queue");
    return client;
}

KTStatsdClient::~KTStatsdClient() {
    // Queued sends hold the client, so none is left when it is destroyed.
    if (socket_ >= 0) ::close(socket_);
}

void KTStatsdClient::setDelegate(std::weak_ptr<KTStatsdClientDelegate> delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<KTStatsdClientDelegate> KTStatsdClient::delegate() const {
    std::lock_guard lock(delegateMutex_);
    return delegate_.lock();
}

void KTStatsdClient::metricsNamedRecordCount(std::string_view name, long count) {
    send(pf::format("%@.%@:%ld|c", namespace_, name, count));
}

void KTStatsdClient::metricsNamedRecordSample(std::string_view name, long count, double interval) {
    send(pf::format("%@.%@:%ld|c|@%.2f", namespace_, name, count, interval));
}

void KTStatsdClient::metricsNamedRecordTiming(std::string_view name, double seconds) {
    send(pf::format("%@.%@:%ld|ms", namespace_, name, static_cast<long>(std::trunc(seconds * 1000))));
}

void KTStatsdClient::metricsNamedSetGauge(std::string_view name, long value) {
    send(pf::format("%@.%@:%ld|g", namespace_, name, value));
}

void KTStatsdClient::metricsNamedAdjustGauge(std::string_view name, long delta) {
    send(pf::format("%@.%@:%@%ld|g", namespace_, name, delta >= 0 ? "+" : "", delta));
}

void KTStatsdClient::send(std::string command) {
    // The block holds a shared reference, so the client cannot be destroyed while a line is still
    // queued.
    auto self = std::static_pointer_cast<KTStatsdClient>(shared_from_this());
    internalQueue_->async([self, command = std::move(command)] { self->sendOnQueue(command, true); });
}

void KTStatsdClient::flush() const {
    // On a serial queue the empty block runs only after every block queued before it.
    internalQueue_->sync([] {});
}

bool KTStatsdClient::connectSocket() {
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // No service is named, so the port is patched into the copied address below.
    if (::getaddrinfo(host_.c_str(), nullptr, &hints, &found) != 0) return false;
    bool connected = false;
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
        sockaddr_storage address{};
        std::memcpy(&address, entry->ai_addr, entry->ai_addrlen);
        if (entry->ai_family == AF_INET) {
            reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(port_);
        } else {
            reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(port_);
        }
        const int fd = ::socket(entry->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (fd >= 0 && connectWithTimeout(fd, reinterpret_cast<sockaddr*>(&address), entry->ai_addrlen)) {
            setSendTimeout(fd);
            socket_ = fd;
            connected = true;
        } else if (fd >= 0) {
            ::close(fd);
        }
        // The loop ends after the first IPv4 or IPv6 entry, whether or not its socket connected.
        // On failure socket_ stays -1 and the next line resolves again.
        break;  // only the first address of a usable family is tried
    }
    ::freeaddrinfo(found);
    return connected;
}

void KTStatsdClient::dropSocket() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}

void KTStatsdClient::sendOnQueue(const std::string& command, bool retryAllowed) {
    if (socket_ < 0 && !connectSocket()) {
        if (auto listener = delegate()) listener->statsdClientDidFailToSendCommand(*this, command, kErrorFailed);
        return;
    }
    const ssize_t sent = ::send(socket_, command.data(), command.size(), MSG_NOSIGNAL);
    // A partial send counts as a failure.
    if (sent == static_cast<ssize_t>(command.size())) {
        if (auto listener = delegate()) listener->statsdClientDidSendCommand(*this, command);
        return;
    }
    const long error = (errno == EAGAIN || errno == EWOULDBLOCK) ? kErrorTimedOut : kErrorFailed;
    // Each line gets at most two sends: the retry runs with retryAllowed false and reports its own
    // outcome.
    if (retryAllowed) {
        sendOnQueue(command, false);
        return;
    }
    dropSocket();
    if (auto listener = delegate()) listener->statsdClientDidFailToSendCommand(*this, command, error);
}
