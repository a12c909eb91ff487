// Feeds arbitrary bytes to a connection's frame decoder, cut into chunks whose size the first
// byte picks. Every frame the decoder accepts must re-encode to exactly the bytes it came
// from, and its arguments go through the secure unarchiver as a receiving connection would.
// The decoder runs with a connection's default size cap, and its buffer may never hold room
// for much more than the bytes fed to it, whatever lengths the frames announce (inputs of a
// megabyte and more reach that: run with -max_len=1048576 or above).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/IPC/FrameDecoder.h"
#include "Platform/IPC/Interface.h"

namespace {

void put(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::vector<std::uint8_t> reencode(const pf::Frame& frame) {
    std::vector<std::uint8_t> body;
    put(body, static_cast<std::uint8_t>(frame.kind), 1);
    put(body, frame.wantsReply ? pf::Frame::kFlagWantsReply : 0, 1);
    put(body, frame.descriptorCount, 2);
    put(body, frame.callId, 8);
    put(body, frame.method.size(), 2);
    body.insert(body.end(), frame.method.begin(), frame.method.end());
    put(body, frame.arguments.size(), 2);
    for (const auto& argument : frame.arguments) {
        put(body, argument.size(), 4);
        body.insert(body.end(), argument.begin(), argument.end());
    }
    std::vector<std::uint8_t> whole;
    put(whole, body.size(), 4);
    whole.insert(whole.end(), body.begin(), body.end());
    return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = 1 + data[0] % 97;
    const std::uint8_t* input = data + 1;
    const std::size_t length = size - 1;
    pf::FrameDecoder decoder;
    std::size_t consumed = 0;  // input bytes handed out as frames so far
    pf::ArchiveLimits limits;
    limits.maxElements = 10000;
    for (std::size_t offset = 0; offset < length; offset += chunk) {
        decoder.append({input + offset, std::min(chunk, length - offset)});
        if (decoder.capacity() > 2 * (offset + chunk) + 1024) std::abort();
        pf::Frame frame;
        pf::FrameDecoder::Status status;
        while ((status = decoder.next(frame)) == pf::FrameDecoder::Status::Frame) {
            const auto bytes = reencode(frame);
            if (consumed + bytes.size() > length || std::memcmp(bytes.data(), input + consumed, bytes.size()) != 0) {
                std::abort();
            }
            consumed += bytes.size();
            for (const auto& argument : frame.arguments) {
                pf::KeyedUnarchiver::unarchivedValue(pf::Interface::propertyListClasses(), argument, nullptr, limits);
            }
        }
        if (status == pf::FrameDecoder::Status::Malformed) return 0;
    }
    return 0;
}
