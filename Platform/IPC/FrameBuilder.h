#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Value.h"
#include "Platform/IPC/Frame.h"

namespace pf {

// Writes one frame (see Frame) straight into a byte buffer: the header, then each argument
// archived in place, then the lengths are filled in.
// Thread rule: not synchronised; one builder per frame.
class FrameBuilder {
public:
    FrameBuilder(std::vector<std::uint8_t>& out, FrameKind kind, std::uint64_t callId,
                 std::string_view method = {}, bool wantsReply = false);

    // Archives `value` as the next argument; false (and the frame unchanged) when it
    // cannot be archived.
    bool addArgument(const Value& value, Ref<Error>* error = nullptr);
    // Fills in the lengths and counts. Returns the size of the whole frame.
    std::size_t finish(std::size_t descriptorCount);

private:
    std::vector<std::uint8_t>& out_;
    std::size_t start_;
    std::size_t argumentCountOffset_;
    std::size_t argumentCount_ = 0;
};

}  // namespace pf
