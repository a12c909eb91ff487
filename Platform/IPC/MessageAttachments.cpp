/*
 * Holds one frame's descriptors, plus a thread-local pointer that Scope sets and restores, so
 * nested scopes unwind to the outer attachments.
 */
#include "Platform/IPC/MessageAttachments.h"

#include <fcntl.h>

namespace pf {
namespace {
thread_local MessageAttachments* currentAttachments = nullptr;
}

MessageAttachments* MessageAttachments::current() {
    return currentAttachments;
}

int MessageAttachments::add(int fd) {
    // Stores a close-on-exec duplicate, so the caller still owns and may close `fd`; the returned
    // index is the duplicate's position in the vector.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return -1;
    descriptors_.emplace_back(copy);
    return static_cast<int>(descriptors_.size() - 1);
}

FileDescriptor MessageAttachments::take(std::size_t index) {
    if (index >= descriptors_.size()) return FileDescriptor();
    return std::move(descriptors_[index]);
}

MessageAttachments::Scope::Scope(MessageAttachments& attachments) : outer_(currentAttachments) {
    currentAttachments = &attachments;
}

MessageAttachments::Scope::~Scope() {
    currentAttachments = outer_;
}

}  // namespace pf
