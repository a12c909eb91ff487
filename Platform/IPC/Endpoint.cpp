/*
 * Wraps one end of a listener's sequenced-packet rendezvous pair as an archivable object. make and
 * initWithCoder both pass the descriptor through adopt, which requires a Unix sequenced-packet
 * socket and records its device and inode. Equality and hash use only those two numbers, so
 * different descriptors of one socket compare equal. Archiving works only while
 * MessageAttachments::current() is set: the descriptor joins the message's attachments and only
 * its index is archived.
 */
#include "Platform/IPC/Endpoint.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <functional>

#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/IPC/IPCError.h"
#include "Platform/IPC/MessageAttachments.h"

namespace pf {

PF_DEFINE_CLASS(Endpoint, Object, c.secureCoding();)

namespace {
constexpr std::string_view kAttachmentKey = "attachment";

// Both options must be readable and must match; a socket of another type or domain, or a
// descriptor that is not a socket, yields false.
bool isRendezvousSocket(int fd) {
    int type = 0, domain = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET) return false;
    length = sizeof domain;
    return ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 && domain == AF_UNIX;
}
}  // namespace

Ref<Endpoint> Endpoint::make(FileDescriptor rendezvous) {
    auto endpoint = pf::make<Endpoint>();
    if (!endpoint->adopt(std::move(rendezvous))) return nullptr;
    return endpoint;
}

// On failure nothing is stored, and the descriptor closes when the argument is destroyed.
bool Endpoint::adopt(FileDescriptor descriptor) {
    struct stat status {};
    if (!descriptor || !isRendezvousSocket(descriptor.get()) || ::fstat(descriptor.get(), &status) != 0) return false;
    device_ = status.st_dev;
    inode_ = status.st_ino;
    descriptor_ = std::make_shared<const FileDescriptor>(std::move(descriptor));
    return true;
}

bool Endpoint::isEqual(const Object& other) const {
    const auto* endpoint = dynamic_cast<const Endpoint*>(&other);
    return endpoint != nullptr && endpoint->device_ == device_ && endpoint->inode_ == inode_;
}

std::size_t Endpoint::hash() const {
    // The device is shifted by 32 bits, so inode 5 on device 1 and inode 5 on device 2 hash
    // differently.
    return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(inode_) ^ (static_cast<std::uint64_t>(device_) << 32));
}

std::string Endpoint::description() const {
    return format("<Endpoint: %p; socket %lu>", static_cast<const void*>(this), static_cast<unsigned long>(inode_));
}

void Endpoint::encodeWithCoder(KeyedArchiver& coder) const {
    MessageAttachments* attachments = MessageAttachments::current();
    if (attachments == nullptr) {
        coder.failWithError(ipcError(IPCErrorCode::NotCodable, "An endpoint can only travel inside a connection's message."));
        return;
    }
    // A negative index means the attachment was not taken. The archive then fails rather than
    // carrying an index with no descriptor behind it.
    const int index = attachments->add(fileDescriptor());
    if (index < 0) {
        coder.failWithError(ipcError(IPCErrorCode::NotCodable, "The endpoint's descriptor could not be attached."));
        return;
    }
    coder.encodeInt64(index, kAttachmentKey);
}

bool Endpoint::initWithCoder(KeyedUnarchiver& coder) {
    MessageAttachments* attachments = MessageAttachments::current();
    if (attachments == nullptr) {
        coder.failWithReason("An endpoint can only be decoded from a connection's message.");
        return false;
    }
    const std::int64_t index = coder.decodeInt64(kAttachmentKey);
    // Negative indices are rejected before the cast, and whatever take yields must still pass
    // adopt's checks.
    if (index < 0 || !adopt(attachments->take(static_cast<std::size_t>(index)))) {
        coder.failWithReason("The endpoint's descriptor is missing or is not a rendezvous socket.");
        return false;
    }
    return true;
}

}  // namespace pf
