#pragma once

#include <cstddef>
#include <vector>

#include "Platform/IPC/FileDescriptor.h"

namespace pf {

// The file descriptors that travel with one frame. The keyed archiver knows nothing of
// descriptors: while a connection archives or unarchives a frame's arguments it installs
// the frame's attachments for the calling thread (Scope), and objects that stand for a
// descriptor (Endpoint) add theirs when encoding and take it back by index when decoding.
// Outside a scope such objects cannot be archived at all.
// Thread rule: not synchronised; a scope binds one instance to the thread that made it.
class MessageAttachments {
public:
    MessageAttachments() = default;
    explicit MessageAttachments(std::vector<FileDescriptor> received) : descriptors_(std::move(received)) {}

    // The attachments installed on this thread, or null.
    static MessageAttachments* current();

    // Encoding: attaches a duplicate of `fd`; its index, or -1 when it cannot be duplicated.
    int add(int fd);
    // Decoding: hands out the descriptor at `index` once; an invalid descriptor afterwards
    // or for an index out of range.
    FileDescriptor take(std::size_t index);

    std::size_t size() const { return descriptors_.size(); }
    std::vector<FileDescriptor>& descriptors() { return descriptors_; }

    // Installs attachments on the calling thread for its lifetime (scopes nest).
    class Scope {
    public:
        explicit Scope(MessageAttachments& attachments);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        MessageAttachments* outer_;
    };

private:
    std::vector<FileDescriptor> descriptors_;
};

}  // namespace pf
