#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Platform/Foundation/Array.h"
#include "Platform/Foundation/Error.h"

namespace pf {

class ConnectionLink;

// The answer owed to one call that expects a reply. Copies share the answer: the first
// call sends it and later calls do nothing. When every copy is gone without an answer, the
// caller's proxy error handler receives a NoReply error instead, so a caller never waits
// for ever on a handler that forgot to answer. The reply arguments must match the count
// the interface declares; a wrong count or a value that cannot be archived reaches the
// caller as an error, not as a reply. A default Reply (one-way calls) answers nothing.
// Thread rule: thread-safe; answer from any thread.
class Reply {
public:
    Reply() = default;

    void operator()(Array arguments) const;
    bool isExpected() const { return state_ != nullptr; }

private:
    friend class ConnectionLink;
    friend class Connection;
    // Answers with an error instead (the exported object has no handler for the method).
    void fail(Ref<Error> error) const;
    struct State;
    explicit Reply(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

}  // namespace pf
