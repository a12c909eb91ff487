#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>

#include "Platform/Foundation/Object.h"
#include "Platform/IPC/FileDescriptor.h"

namespace pf {

// The address of an anonymous listener, which can travel to another process inside a
// message (an argument or a reply argument of a method that allows this class) and be
// connected to there (Connection::makeWithEndpoint).
//
// It holds one end of the listener's rendezvous: a socket pair of the sequenced-packet
// kind whose other end the listener reads. Connecting makes a fresh stream socket pair,
// keeps one end and sends the other through the rendezvous; the listener accepts it as a
// new connection. Archived, an endpoint is the index of its descriptor among the frame's
// attachments (see MessageAttachments); the descriptor itself is passed by the kernel.
// Two endpoints are equal when they reach the same listener.
// Thread rule: immutable; share it between threads freely.
class Endpoint : public Object {
    PF_DECLARE_CLASS(Endpoint)

public:
    // Takes ownership of one end of a listener's rendezvous pair.
    static Ref<Endpoint> make(FileDescriptor rendezvous);

    int fileDescriptor() const { return descriptor_ ? descriptor_->get() : -1; }

    bool isEqual(const Object& other) const override;
    std::size_t hash() const override;
    std::string description() const override;
    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;

private:
    Endpoint() = default;
    bool adopt(FileDescriptor descriptor);

    std::shared_ptr<const FileDescriptor> descriptor_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

}  // namespace pf
