#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Dictionary.h"
#include "Platform/Foundation/Error.h"
#include "Platform/IPC/DistributedNotification.h"
#include "Platform/IPC/NotificationToken.h"

namespace pf {

// What an observer asks for while its program is suspended. Kept for the framework's sake:
// see "Suspension" below.
enum class NotificationSuspensionBehavior { Drop, Coalesce, Hold, DeliverImmediately };

// Notifications between the processes of one user, without a broker process. Each centre
// that has observers binds one datagram socket "<runtime folder>/notify/<pid>-<random>.sock"
// and reads it; posting archives the notification {name, object, user info} once and sends
// it to every socket in that folder, its own included. A socket whose process has gone
// (the kernel refuses the datagram) is removed by the next poster, so killed processes
// leave nothing behind for long. Receivers check the kernel-supplied credentials of every
// datagram and drop those of other users; the folder itself is private to the user.
//
// Delivery: the handler of each matching observer runs on its queue. An observer matches
// when it observes the name (or every name) and observes any object or exactly the posted
// object. Notifications from one poster reach each observer in the order they were posted.
// A receiver whose socket is full gets the rest through a per-centre outbox that waits for
// it; one that has read nothing for two seconds, or has more than kMaxBacklog notifications
// waiting, loses the excess (logged), so one stuck process cannot stall or swell the poster.
//
// Suspension: on the platform the framework was written for, a program that is inactive is
// "suspended" and distributed notifications wait, coalesce or are dropped per observer,
// unless the poster asks to deliver immediately. Our programs (daemons, command-line tools
// and the installer) have no such state: every notification is delivered as soon as it
// arrives, to every matching observer, whatever the observer's suspension behaviour or the
// poster's deliverImmediately flag. Both are accepted so that callers keep their intent.
//
// Thread rule: thread-safe. The receiving socket is read on the centre's private serial
// queue, which owns the observer table's delivery; registration changes take the centre's lock.
class DistributedNotificationCenter {
public:
    using Handler = std::function<void(const DistributedNotification& notification)>;
    static constexpr std::size_t kMaxPayload = 128 * 1024;
    static constexpr std::size_t kMaxBacklog = 4096;

    // The process's centre. Never destroyed.
    static DistributedNotificationCenter& defaultCenter();
    // An independent centre with its own socket (tools and tests that act as two processes).
    DistributedNotificationCenter();
    ~DistributedNotificationCenter();
    DistributedNotificationCenter(const DistributedNotificationCenter&) = delete;
    DistributedNotificationCenter& operator=(const DistributedNotificationCenter&) = delete;

    // Observes `name` (empty: every name) from senders posting `object` (none: any object).
    // An invalid token when the runtime folder or the socket cannot be set up (logged).
    [[nodiscard]] NotificationToken addObserver(
        std::string name, std::optional<std::string> object, DispatchQueueRef queue, Handler handler,
        NotificationSuspensionBehavior suspensionBehavior = NotificationSuspensionBehavior::Coalesce,
        Ref<Error>* error = nullptr);

    // Sends a notification to every observing process of this user. The user info must be a
    // property list. False with the error when it cannot be sent at all; a receiver that
    // cannot take it does not fail the post.
    bool post(std::string_view name, std::optional<std::string> object = std::nullopt, const Dictionary& userInfo = {},
              bool deliverImmediately = false, Ref<Error>* error = nullptr);

    // The socket this centre receives on, or empty while it observes nothing.
    std::string socketPath() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace pf
