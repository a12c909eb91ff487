/*
 * Keeps a link's table of sent calls and builds the frames that answer calls received on it. Calls
 * are registered under their id, taken when their answer arrives, marked abandoned on time-out or
 * cancellation, and handed back together when the link closes. The table is ordered by id, so
 * one-way calls older than an answered id can be dropped in one sweep. Each answer is a frame
 * built in a scratch buffer; when the peer's backlog is full, the channel is shut down so that the
 * caller learns of the lost answer through the link's loss.
 */
#include "Platform/IPC/ConnectionLink.h"

#include <atomic>

#include "Platform/Foundation/Log.h"
#include "Platform/IPC/FrameBuilder.h"
#include "Platform/IPC/IPCError.h"
#include "Platform/IPC/MessageAttachments.h"
#include "Platform/IPC/ScratchFrameBuffer.h"

namespace pf {

// Shared by every copy of a Reply; `answered` turns true once, on the first answer, whichever copy
// gives it.
struct Reply::State {
    std::weak_ptr<ConnectionLink> link;
    std::uint64_t callId = 0;
    std::size_t replyArgumentCount = 0;
    std::atomic<bool> answered{false};

    // When the last copy goes without an answer, the caller gets NoReply instead of waiting
    // forever; nothing is sent once the link is gone.
    ~State() {
        if (answered.load(std::memory_order_acquire)) return;
        if (auto owner = link.lock()) {
            owner->sendFailure(callId, ipcError(IPCErrorCode::NoReply, "The receiver dropped the call without answering it."));
        }
    }
};

void Reply::operator()(Array arguments) const {
    // The exchange lets only the first of reply or fail send anything. It still marks the call
    // answered when the link is gone, so the destructor sends nothing either.
    if (!state_ || state_->answered.exchange(true, std::memory_order_acq_rel)) return;
    if (auto link = state_->link.lock()) link->sendReply(state_->callId, arguments, state_->replyArgumentCount);
}

void Reply::fail(Ref<Error> error) const {
    if (!state_ || state_->answered.exchange(true, std::memory_order_acq_rel)) return;
    if (auto link = state_->link.lock()) link->sendFailure(state_->callId, error);
}

ConnectionLink::ConnectionLink(FileDescriptor socket, std::size_t maxFrameSize,
                               std::size_t maxBacklogBytes, std::optional<PeerCredentials> peer,
                               std::shared_ptr<FrameMemoryBudget> frameBudget)
    : channel_(std::move(socket), maxBacklogBytes),
      maxFrameSize_(maxFrameSize),
      peer_(peer),
      readState_(std::make_unique<LinkReadState>(maxFrameSize, std::move(frameBudget))) {}

// After close() the call is refused, so its caller can fail it at once. A spare node is reused
// when one is left, so the insert allocates nothing.
bool ConnectionLink::registerCall(std::uint64_t callId, PendingCall call) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    if (spareNodes_.empty()) {
        calls_.emplace(callId, std::move(call));
    } else {
        auto node = std::move(spareNodes_.back());
        spareNodes_.pop_back();
        node.key() = callId;
        node.mapped() = std::move(call);
        calls_.insert(std::move(node));
    }
    return true;
}

// Example: the table holds 3 (one-way), 5 (one-way), 7 (awaiting) and 9 (one-way). Taking 7 erases
// 3 and 5, keeps 9, and returns 7. Earlier abandoned markers are kept, since their `oneWay` is
// false.
std::optional<PendingCall> ConnectionLink::takeCall(std::uint64_t callId) {
    std::lock_guard lock(mutex_);
    const auto found = calls_.find(callId);
    if (found == calls_.end()) return std::nullopt;
    // One-way calls before this one have been judged: their failures would have come first.
    auto it = calls_.begin();
    while (it != calls_.end() && it->first < callId) {
        it = it->second.oneWay ? calls_.erase(it) : std::next(it);
    }
    auto node = calls_.extract(found);
    std::optional<PendingCall> call(std::move(node.mapped()));
    // The emptied node keeps no handlers or interface alive. At most kSpareNodes (64) nodes are
    // kept; the rest are freed.
    node.mapped() = PendingCall();
    if (spareNodes_.size() < kSpareNodes) spareNodes_.push_back(std::move(node));
    return call;
}

// The marker stays under the id with empty fields. A second abandon returns nothing, so only one
// of time-out and cancellation ends the call.
std::optional<PendingCall> ConnectionLink::abandonCall(std::uint64_t callId) {
    std::lock_guard lock(mutex_);
    const auto found = calls_.find(callId);
    if (found == calls_.end() || found->second.abandoned) return std::nullopt;
    PendingCall call = std::move(found->second);
    found->second = PendingCall();
    found->second.abandoned = true;
    return call;
}

// Refused for an abandoned call too, so no timer is recorded for a call that has already ended.
bool ConnectionLink::setDeadline(std::uint64_t callId, SourceManager::Id timer) {
    std::lock_guard lock(mutex_);
    const auto found = calls_.find(callId);
    if (found == calls_.end() || found->second.abandoned) return false;
    found->second.deadline = timer;
    return true;
}

// Unlike takeCall, this drops no earlier one-way calls and keeps no spare node.
std::optional<PendingCall> ConnectionLink::removeCall(std::uint64_t callId) {
    std::lock_guard lock(mutex_);
    const auto found = calls_.find(callId);
    if (found == calls_.end()) return std::nullopt;
    PendingCall call = std::move(found->second);
    calls_.erase(found);
    return call;
}

// The bound is inclusive: `callId` itself goes too when it is one-way. Calls awaiting a reply
// stay.
void ConnectionLink::acknowledgeOneWayCalls(std::uint64_t callId) {
    std::lock_guard lock(mutex_);
    for (auto it = calls_.begin(); it != calls_.end() && it->first <= callId;) {
        it = it->second.oneWay ? calls_.erase(it) : std::next(it);
    }
}

// `closed_` is set under the lock, so registerCall refuses from now on. Abandoned markers are
// dropped, since their callers already had an error. The map's id order makes the result oldest
// first.
std::vector<PendingCall> ConnectionLink::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    std::vector<PendingCall> waiting;
    waiting.reserve(calls_.size());
    for (auto& [id, call] : calls_) {
        if (!call.abandoned) waiting.push_back(std::move(call));
    }
    calls_.clear();
    return waiting;
}

// The weak link means a Reply that is still held does not keep the link alive.
Reply ConnectionLink::makeReply(std::uint64_t callId, std::size_t replyArgumentCount) {
    auto state = std::make_shared<Reply::State>();
    state->link = weak_from_this();
    state->callId = callId;
    state->replyArgumentCount = replyArgumentCount;
    return Reply(std::move(state));
}

// A count that differs from the interface's is answered with InvalidArguments, not with the
// values.
void ConnectionLink::sendReply(std::uint64_t callId, const Array& arguments, std::size_t expectedCount) {
    if (arguments.size() != expectedCount) {
        PF_LOG_ERROR("Reply to call %lu has %lu arguments; the interface declares %lu", callId, arguments.size(),
                     expectedCount);
        sendFailure(callId, ipcError(IPCErrorCode::InvalidArguments, "The receiver answered with the wrong number of values."));
        return;
    }
    ScratchFrameBuffer scratch;
    std::vector<std::uint8_t>& bytes = scratch.bytes();
    MessageAttachments attachments;
    Ref<Error> error;
    {
        MessageAttachments::Scope scope(attachments);
        FrameBuilder builder(bytes, FrameKind::Reply, callId);
        for (const Value& argument : arguments) {
            if (!builder.addArgument(argument, &error)) break;
        }
        if (!error && attachments.size() > Frame::kMaxDescriptors) {
            error = ipcError(IPCErrorCode::MessageTooLarge, "The reply carries too many descriptors.");
        }
        // finish() returns the frame's size, which is checked against the cap.
        if (!error && builder.finish(attachments.size()) > maxFrameSize_) {
            error = ipcError(IPCErrorCode::MessageTooLarge, "The reply exceeds the frame size cap.");
        }
    }
    if (error) {
        PF_LOG_ERROR("Cannot send the reply to call %lu: %@", callId, error);
        // Errors other than size are wrapped as NotCodable, with the original error as the cause.
        if (!isIPCError(error, IPCErrorCode::MessageTooLarge)) {
            error = ipcError(IPCErrorCode::NotCodable, "The receiver's reply could not be archived.", error);
        }
        sendFailure(callId, error);
        return;
    }
    if (channel_.send(bytes, std::move(attachments.descriptors())) == MessageChannel::Result::BacklogFull) {
        PF_LOG_WARN("Reply to call %lu dropped: the peer is not reading", callId);
        channel_.shutdown();  // an answer may not be lost silently: the caller learns through the loss
    }
}

void ConnectionLink::sendFailure(std::uint64_t callId, const Ref<Error>& error) {
    ScratchFrameBuffer scratch;
    std::vector<std::uint8_t>& bytes = scratch.bytes();
    FrameBuilder builder(bytes, FrameKind::Failure, callId);
    // If the error itself cannot be archived, a plain error with the same domain, code and
    // description goes instead.
    if (!builder.addArgument(Value(error))) {
        bytes.clear();
        FrameBuilder plain(bytes, FrameKind::Failure, callId);
        plain.addArgument(Value(Error::make(error->domain(), error->code(), error->localizedDescription())));
        plain.finish(0);
    } else {
        builder.finish(0);
    }
    if (channel_.send(bytes) == MessageChannel::Result::BacklogFull) channel_.shutdown();
}

void ConnectionLink::sendAck(std::uint64_t callId) {
    ScratchFrameBuffer scratch;
    FrameBuilder(scratch.bytes(), FrameKind::Ack, callId).finish(0);
    if (channel_.send(scratch.bytes()) == MessageChannel::Result::BacklogFull) channel_.shutdown();
}

// Id 0, since the refusal concerns the whole connection rather than one call. The send's result is
// not checked.
void ConnectionLink::sendRefusal(const Ref<Error>& error) {
    std::vector<std::uint8_t> bytes;
    FrameBuilder builder(bytes, FrameKind::Refused, 0);
    builder.addArgument(Value(error));
    builder.finish(0);
    channel_.send(bytes);
}

}  // namespace pf
