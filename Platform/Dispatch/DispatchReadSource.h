#pragma once

#include "Platform/Dispatch/DispatchSource.h"
#include "Platform/Dispatch/SourceManager.h"

namespace pf {

// Fires while a descriptor has data to read or has reached its end. data() is the number of
// bytes readable without blocking (0 at the end of a stream). The source watches a duplicate
// of the descriptor, so the caller may close theirs at any time; the duplicate closes with the
// source. A regular file, which epoll
// cannot watch, is always readable.
//
// Thread rule: thread-safe (see DispatchSource).
class DispatchReadSource : public DispatchSource {
public:
    // None, with errno set, when the descriptor cannot be duplicated.
    static std::shared_ptr<DispatchReadSource> create(int fd, DispatchQueueRef queue);
    ~DispatchReadSource() override;

    // The source's own descriptor of the stream; handlers may read from it.
    int fileDescriptor() const { return fd_; }

protected:
    void startWatchingLocked() override;
    void stopWatchingLocked() override;
    void eventHandledLocked() override;

private:
    DispatchReadSource(int fd, DispatchQueueRef queue);

    std::uint64_t readableBytes() const;

    const int fd_;
    SourceManager::Id registration_ = 0;
    bool alwaysReadable_ = false;
};

}  // namespace pf
