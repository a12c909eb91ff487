/*
 * Collects statsd lines from a UDP socket on a background thread so callers can read them back
 * later. start() binds the address, records the port actually bound, creates an eventfd and only
 * then starts receive(). receive() polls both descriptors and hands each datagram to keep(), which
 * splits it on newlines into a bounded deque. The mutex guarding that deque is also taken by
 * lines() and clear(). stop() signals the eventfd once and joins the thread; the destructor calls
 * it, so the thread is gone before Impl is freed.
 */
#include "StoreServer/StoreStatsdReceiver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "StoreServer/StoreError.h"

namespace store {

namespace {

constexpr std::size_t kMaxLines = 10000;
// 65536 bytes holds any UDP payload, so recv never truncates a datagram.
constexpr std::size_t kMaxDatagram = 65536;

}  // namespace

struct StoreStatsdReceiver::Impl {
    int socket = -1;
    int wake = -1;  // an eventfd: readable once stop() is called
    int port = 0;
    std::thread thread;
    std::once_flag stopOnce;
    mutable std::mutex mutex;
    std::deque<std::string> lines;

    ~Impl() {
        if (socket >= 0) ::close(socket);
        if (wake >= 0) ::close(wake);
    }

    void receive() {
        std::vector<char> buffer(kMaxDatagram);
        pollfd watched[2] = {{socket, POLLIN, 0}, {wake, POLLIN, 0}};
        while (true) {
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // The wake-up is checked before the socket, so stop() ends the loop even while
            // datagrams are pending.
            if (watched[1].revents) return;
            const ssize_t size = ::recv(socket, buffer.data(), buffer.size(), 0);
            // Receive errors and empty datagrams are skipped; only the eventfd or a poll failure
            // other than EINTR ends the loop.
            if (size <= 0) continue;
            keep(std::string_view(buffer.data(), static_cast<std::size_t>(size)));
        }
    }

    void keep(std::string_view datagram) {
        std::lock_guard lock(mutex);
        while (!datagram.empty()) {
            const std::size_t end = datagram.find('\n');
            const std::string_view line = datagram.substr(0, end);
            if (!line.empty()) {
                // Once 10000 lines are held, each new line evicts the oldest, so memory stays
                // bounded under a flood.
                if (lines.size() == kMaxLines) lines.pop_front();
                lines.emplace_back(line);
            }
            datagram = end == std::string_view::npos ? std::string_view() : datagram.substr(end + 1);
        }
    }
};

StoreStatsdReceiver::StoreStatsdReceiver(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

StoreStatsdReceiver::~StoreStatsdReceiver() {
    stop();
}

std::unique_ptr<StoreStatsdReceiver> StoreStatsdReceiver::start(const std::string& host, int port, pf::Ref<pf::Error>* error) {
    auto impl = std::make_unique<Impl>();
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    // AI_NUMERICHOST requires a literal address, so no name lookup is made; only the first result
    // is bound.
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
        if (error) *error = storeError(StoreErrorCode::ListenFailed, "No statsd address for " + host);
        return nullptr;
    }
    impl->socket = ::socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    const bool bound = impl->socket >= 0 && ::bind(impl->socket, found->ai_addr, found->ai_addrlen) == 0;
    ::freeaddrinfo(found);
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (!bound || ::getsockname(impl->socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (error) {
            *error = storeError(StoreErrorCode::ListenFailed,
                                "Could not receive statsd on " + host + ":" + service + ": " + std::strerror(errno));
        }
        return nullptr;
    }
    // getsockname reports the port actually bound, which differs from `port` when 0 asked for any
    // free one.
    impl->port = ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                                      : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    impl->wake = ::eventfd(0, EFD_CLOEXEC);
    if (impl->wake < 0) {
        if (error) *error = storeError(StoreErrorCode::ListenFailed, "Could not make the statsd receiver's wake-up");
        return nullptr;
    }
    Impl* raw = impl.get();
    // The raw pointer stays valid because Impl lives on the heap and stop() joins the thread
    // before impl_ is destroyed.
    impl->thread = std::thread([raw] { raw->receive(); });
    return std::unique_ptr<StoreStatsdReceiver>(new StoreStatsdReceiver(std::move(impl)));
}

int StoreStatsdReceiver::port() const {
    return impl_->port;
}

std::vector<std::string> StoreStatsdReceiver::lines() const {
    std::lock_guard lock(impl_->mutex);
    return {impl_->lines.begin(), impl_->lines.end()};
}

void StoreStatsdReceiver::clear() {
    std::lock_guard lock(impl_->mutex);
    impl_->lines.clear();
}

void StoreStatsdReceiver::stop() {
    // call_once makes repeated stop() calls, including the destructor's, write and join only once.
    std::call_once(impl_->stopOnce, [this] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(impl_->wake, &one, sizeof one);
        if (impl_->thread.joinable()) impl_->thread.join();
    });
}

}  // namespace store
