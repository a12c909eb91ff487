#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/Dispatch/SourceManager.h"
#include "Platform/Foundation/Array.h"
#include "Platform/Foundation/Error.h"
#include "Platform/IPC/FileDescriptor.h"
#include "Platform/IPC/Frame.h"
#include "Platform/IPC/FrameDecoder.h"
#include "Platform/IPC/Interface.h"
#include "Platform/IPC/MessageChannel.h"
#include "Platform/IPC/PeerCredentials.h"
#include "Platform/IPC/Reply.h"

namespace pf {

// Where a synchronous call waits for its outcome.
struct SyncCallOutcome {
    DispatchSemaphore done;
    std::optional<Array> reply;
    Ref<Error> error;
};

// A call that has been sent and not yet judged.
struct PendingCall {
    std::shared_ptr<const Interface> interface;  // keeps `method` alive
    const Interface::Method* method = nullptr;
    std::function<void(Array)> reply;              // empty for one-way calls
    std::shared_ptr<const std::function<void(Ref<Error>)>> errorHandler;
    std::shared_ptr<SyncCallOutcome> sync;         // set for synchronous calls
    bool oneWay = false;
    SourceManager::Id deadline = 0;                // the timer that ends the call, if it has one
    // Given up by the caller (time-out, cancellation): its answer, if one comes, is dropped.
    bool abandoned = false;
};

// What a link's reader keeps from one read to the next. Only the reader touches it: its own
// thread, or the link's serial reader queue when it reads on the shared event loop.
struct LinkReadState {
    LinkReadState(std::size_t maxFrameSize, std::shared_ptr<FrameMemoryBudget> budget)
        : decoder(maxFrameSize, std::move(budget)) {}

    FrameDecoder decoder;
    std::deque<FileDescriptor> received;  // passed descriptors that no frame has claimed yet
    Frame frame;
    // Reading on the event loop: the queue that reads and the socket's registration.
    DispatchQueueRef queue;
    SourceManager::Id registration = 0;
};

// One socket session of a connection: the socket, its sending channel and the calls sent
// on it that await their outcome. A named-service connection makes a new link each time it
// reconnects; the calls of a lost link fail with it.
// Thread rule: thread-safe; the pending table is guarded by the link's lock.
class ConnectionLink : public std::enable_shared_from_this<ConnectionLink> {
public:
    // `frameBudget`, when given, bounds what the link's unfinished frames may hold together
    // with those of other links (a listener's).
    ConnectionLink(FileDescriptor socket, std::size_t maxFrameSize, std::size_t maxBacklogBytes,
                   std::optional<PeerCredentials> peer,
                   std::shared_ptr<FrameMemoryBudget> frameBudget = nullptr);

    MessageChannel& channel() { return channel_; }
    int fileDescriptor() const { return channel_.fileDescriptor(); }
    std::size_t maxFrameSize() const { return maxFrameSize_; }
    const std::optional<PeerCredentials>& peer() const { return peer_; }
    // The reader's state; null once reading has ended (its buffers are freed at once, while
    // replies may still hold the link).
    LinkReadState* readState() { return readState_.get(); }
    void endReading() { readState_.reset(); }
    // Keeps `token` until the link is gone (a listener's count of open connections).
    void holdUntilClosed(std::shared_ptr<void> token) { heldUntilClosed_ = std::move(token); }

    // False when the link has already closed.
    bool registerCall(std::uint64_t callId, PendingCall call);
    // The call awaiting an answer under `callId`; one-way calls sent before it have been
    // judged by then (the receiver judges calls in order), so they are dropped.
    std::optional<PendingCall> takeCall(std::uint64_t callId);
    // Removes a call that could not be sent after all.
    std::optional<PendingCall> removeCall(std::uint64_t callId);
    // Gives up a call that still awaits its answer: hands it over and leaves a marker, so the
    // answer that may still come is dropped rather than taken for a protocol violation.
    std::optional<PendingCall> abandonCall(std::uint64_t callId);
    // Records the timer of a call's deadline; false when the call has ended already.
    bool setDeadline(std::uint64_t callId, SourceManager::Id timer);
    // Forgets the one-way calls up to `callId`, which the receiver has delivered.
    void acknowledgeOneWayCalls(std::uint64_t callId);
    // Closes the table: every call still waiting, oldest first.
    std::vector<PendingCall> close();

    // Answers to calls received on this link.
    Reply makeReply(std::uint64_t callId, std::size_t replyArgumentCount);
    void sendReply(std::uint64_t callId, const Array& arguments, std::size_t expectedCount);
    void sendFailure(std::uint64_t callId, const Ref<Error>& error);
    void sendAck(std::uint64_t callId);
    void sendRefusal(const Ref<Error>& error);

private:
    MessageChannel channel_;
    const std::size_t maxFrameSize_;
    const std::optional<PeerCredentials> peer_;
    std::mutex mutex_;
    std::map<std::uint64_t, PendingCall> calls_;
    // Table entries of answered calls, reused for the next calls so that they allocate nothing.
    static constexpr std::size_t kSpareNodes = 64;
    std::vector<std::map<std::uint64_t, PendingCall>::node_type> spareNodes_;
    bool closed_ = false;
    std::shared_ptr<void> heldUntilClosed_;
    std::unique_ptr<LinkReadState> readState_;
};

}  // namespace pf
