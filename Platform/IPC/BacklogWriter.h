#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace pf {

// Waits, for every message channel of the process on one thread, until a socket that has
// bytes waiting for it has room again, and lets the channel write them then. A peer that stops
// reading so costs its channel's backlog (which has a cap), never a thread of its own.
// A watch is armed once at a time: its callback runs once the socket has room and says
// whether to watch on; rearm() asks again after a callback said no.
// Thread rule: thread-safe. Callbacks run on the writer's thread without its lock; they must
// not block.
class BacklogWriter {
public:
    using Id = std::uint64_t;
    // True to be called again when the socket next has room.
    using Callback = std::function<bool()>;

    static BacklogWriter& shared();

    // Watches `fd` (armed at once); 0 with errno set when it cannot (no thread, no epoll).
    Id watch(int fd, Callback callback);
    void rearm(Id id);
    // Stops watching before the descriptor closes; a callback under way may still finish.
    void unwatch(Id id);

private:
    BacklogWriter() = default;
    void run();
    bool startLocked();

    struct Watch {
        int fd;
        std::shared_ptr<const Callback> callback;
    };
    std::mutex mutex_;
    int epoll_ = -1;
    bool started_ = false;
    Id nextId_ = 1;
    std::unordered_map<Id, Watch> watches_;
};

}  // namespace pf
