/*
 * Unit tests for FrameDecoder. They build frames with FrameBuilder, feed them to decoders in
 * pieces, and check four things: the frames that come out, that a malformed frame leaves the
 * decoder broken for good, that the buffer follows the bytes that arrive and not the length a
 * frame announces, and that a shared FrameMemoryBudget is reserved and given back. The budget test
 * shares one budget among several decoders, so the order in which they receive decides which one
 * is refused.
 */
#include "Platform/IPC/FrameDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/IPC/FrameBuilder.h"
#include "Platform/IPC/IPCError.h"

namespace pf {
namespace {

// Encodes one frame into a fresh vector. Every argument must be accepted by addArgument, and
// finish records `descriptors` as the frame's descriptor count.
std::vector<std::uint8_t> build(FrameKind kind, std::uint64_t callId, std::string_view method, const Array& arguments,
                                bool wantsReply = false, std::size_t descriptors = 0) {
    std::vector<std::uint8_t> bytes;
    FrameBuilder builder(bytes, kind, callId, method, wantsReply);
    for (const Value& argument : arguments) EXPECT_TRUE(builder.addArgument(argument));
    builder.finish(descriptors);
    return bytes;
}

// Three frames of different kinds are joined into one stream and fed in chunks of 1, 3, 17 and all
// bytes. Every cutting must yield the same three frames, and NeedMore once the ready frames are
// drained.
TEST(FrameDecoderTest, FramesSurviveAnyCuttingOfTheStream) {
    std::vector<std::uint8_t> stream = build(FrameKind::Call, 7, "echo:reply:", {"hello", Array{1, 2}}, true, 1);
    const auto second = build(FrameKind::Reply, 7, {}, {Dictionary{{Value("k"), Value(3.5)}}});
    const auto third = build(FrameKind::Ack, 9, {}, {});
    stream.insert(stream.end(), second.begin(), second.end());
    stream.insert(stream.end(), third.begin(), third.end());
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{17}, stream.size()}) {
        FrameDecoder decoder;
        std::vector<Frame> frames;
        std::vector<Array> decoded;
        for (std::size_t offset = 0; offset < stream.size(); offset += chunk) {
            decoder.append(std::span(stream).subspan(offset, std::min(chunk, stream.size() - offset)));
            Frame frame;
            FrameDecoder::Status status;
            // One chunk can complete several frames: the whole-stream pass yields all three here.
            while ((status = decoder.next(frame)) == FrameDecoder::Status::Frame) {
                Array arguments;
                for (const auto& argument : frame.arguments) {
                    // Arguments arrive as archived bytes. They are unarchived now, before the next
                    // call to next() ends the validity of their spans.
                    arguments.push_back(KeyedUnarchiver::unarchivedValue(
                        ClassSet{&Class::string(), &Class::array(), &Class::number(), &Class::dictionary()}, argument));
                }
                decoded.push_back(arguments);
                // The spans point into the decoder's buffer, so they are dropped before the frame
                // is kept past the next call.
                frame.arguments.clear();
                frames.push_back(frame);
            }
            ASSERT_EQ(status, FrameDecoder::Status::NeedMore) << "chunk " << chunk;
        }
        ASSERT_EQ(frames.size(), 3u) << "chunk " << chunk;
        EXPECT_EQ(frames[0].kind, FrameKind::Call);
        EXPECT_TRUE(frames[0].wantsReply);
        EXPECT_EQ(frames[0].callId, 7u);
        EXPECT_EQ(frames[0].descriptorCount, 1u);
        EXPECT_EQ(decoded[0], (Array{"hello", Array{1, 2}}));
        EXPECT_EQ(frames[1].kind, FrameKind::Reply);
        EXPECT_EQ(decoded[1], (Array{Dictionary{{Value("k"), Value(3.5)}}}));
        EXPECT_EQ(frames[2].kind, FrameKind::Ack);
        EXPECT_EQ(frames[2].callId, 9u);
        // Nothing may be left over once the last frame is handed out.
        EXPECT_EQ(decoder.bufferedBytes(), 0u);
    }
}

// Each case puts one bad frame ahead of a valid one. The decoder must report Malformed with a
// ProtocolViolation error, and keep doing so on the next call.
TEST(FrameDecoderTest, MalformedFramesBreakTheStreamForGood) {
    const auto valid = build(FrameKind::Call, 1, "m:", {"x"});
    const auto patched = [&](std::size_t offset, std::uint8_t value) {
        auto bytes = valid;
        bytes[offset] = value;
        return bytes;
    };
    auto trailing = valid;
    trailing.push_back(0);
    // The length is little-endian, so raising byte 0 by one makes it cover the zero byte appended
    // above.
    trailing[0] += 1;  // the length covers one byte after the last argument
    auto shortArgument = valid;
    shortArgument[valid.size() - 4 - 2] = 0xff;  // an argument length past the end (low byte of 4)
    auto replyWithFlag = build(FrameKind::Reply, 1, {}, {});
    replyWithFlag[5] = Frame::kFlagWantsReply;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    // {0, 0, 0, 0x10} is a little-endian length of 0x10000000 (268435456), far above the 1 << 20
    // cap used below. {3, ...} announces 3 bytes, fewer than a header.
    const std::vector<Case> cases = {
        {"length above the cap", {0, 0, 0, 0x10}},
        {"length below a header", {3, 0, 0, 0, 1, 0, 0}},
        {"unknown kind", patched(4, 0)},
        {"unknown flag", patched(5, 0x80)},
        {"too many descriptors", patched(6, 17)},
        {"call without a method", build(FrameKind::Call, 1, {}, {})},
        {"reply with a method", build(FrameKind::Reply, 1, "m:", {})},
        {"call ID zero", build(FrameKind::Call, 0, "m:", {})},
        {"failure without its error", build(FrameKind::Failure, 1, {}, {})},
        {"ack with arguments", build(FrameKind::Ack, 1, {}, {"x"})},
        {"reply flag on a reply", replyWithFlag},
        {"method with a control character", patched(18, '\n')},
        {"bytes after the last argument", trailing},
        {"argument longer than the frame", shortArgument},
    };
    for (const auto& c : cases) {
        // A 1 MiB cap makes the first case's 256 MiB length an over-cap length.
        FrameDecoder decoder(1 << 20);
        decoder.append(c.bytes);
        decoder.append(valid);  // a good frame behind a bad one is never reached
        Frame frame;
        Ref<Error> error;
        EXPECT_EQ(decoder.next(frame, &error), FrameDecoder::Status::Malformed) << c.what;
        EXPECT_TRUE(isIPCError(error, IPCErrorCode::ProtocolViolation)) << c.what;
        // No error pointer this time, and a valid frame is buffered, yet the state stays
        // Malformed.
        EXPECT_EQ(decoder.next(frame), FrameDecoder::Status::Malformed) << c.what;
    }
}

// Little-endian 0x01 0x10 0x00 0x00 is 0x1001 = 4097, one past the 4096 cap, and it is refused
// with only the four length bytes in hand.
TEST(FrameDecoderTest, AnOversizedLengthIsRefusedBeforeItsBytesArrive) {
    FrameDecoder decoder(4096);
    const std::uint8_t header[] = {0x01, 0x10, 0x00, 0x00};  // 4097 bytes would follow
    decoder.append(header);
    Frame frame;
    EXPECT_EQ(decoder.next(frame), FrameDecoder::Status::Malformed);
    // Refusing consumes nothing: the four bytes stay buffered.
    EXPECT_EQ(decoder.bufferedBytes(), sizeof header);
}

TEST(FrameDecoderTest, TheBufferGrowsWithTheBytesThatArriveNotWithTheLengthAnnounced) {
    FrameDecoder decoder(Frame::kDefaultMaxSize);
    // Subtracting the length field puts the whole frame exactly at the cap, so it must be
    // accepted, though only 100 bytes of it ever arrive.
    const std::uint32_t announced = Frame::kDefaultMaxSize - Frame::kLengthSize;
    // The announced length written little-endian, low byte first.
    std::vector<std::uint8_t> start{static_cast<std::uint8_t>(announced), static_cast<std::uint8_t>(announced >> 8),
                                    static_cast<std::uint8_t>(announced >> 16), static_cast<std::uint8_t>(announced >> 24)};
    start.resize(100, 0);
    decoder.append(start);
    Frame frame;
    EXPECT_EQ(decoder.next(frame), FrameDecoder::Status::NeedMore);
    // Capacity follows the 100 bytes received, not the announced size.
    EXPECT_LE(decoder.capacity(), 128u * 1024);

    // As the frame comes in, room stays within twice what has arrived (and a read's worth).
    std::size_t received = start.size();
    const std::vector<std::uint8_t> chunk(256 * 1024, 0);
    // Eight 256 KiB chunks take `received` from 100 to 2097252 bytes. After each one, capacity may
    // be at most doubling plus one 64 KiB read: after the first chunk (262244 bytes), 590024.
    for (int i = 0; i < 8; ++i) {
        decoder.append(chunk);
        received += chunk.size();
        EXPECT_EQ(decoder.next(frame), FrameDecoder::Status::NeedMore);
        EXPECT_LE(decoder.capacity(), 2 * received + 64 * 1024) << i;
    }
    // No frame completed, so every received byte is still buffered.
    EXPECT_EQ(decoder.bufferedBytes(), received);
}

}  // namespace
}  // namespace pf

namespace pf {
namespace {

// Receives `bytes` as the connection's reader does; false when the budget refused the room.
bool receive(FrameDecoder& decoder, std::span<const std::uint8_t> bytes) {
    // Uses writableSpace's default minimum, as a reader does. An empty span means the budget
    // refused growth; bytes committed before that stay in the decoder.
    while (!bytes.empty()) {
        const auto space = decoder.writableSpace();
        if (space.empty())
            return false;
        const std::size_t count = std::min(space.size(), bytes.size());
        std::memcpy(space.data(), bytes.data(), count);
        decoder.commit(count);
        bytes = bytes.subspan(count);
    }
    return true;
}

// A 3 MiB budget against a frame carrying 2 MiB of data. firstPart leaves out the last 100 bytes,
// so the frame stays unfinished and its room stays reserved.
TEST(FrameDecoderTest, UnfinishedFramesShareOneBudgetAndGiveItBack) {
    const auto budget = std::make_shared<FrameMemoryBudget>(3u << 20);
    const auto large =
        build(FrameKind::Call, 1,
              "echo:reply:", {Value(Data(std::vector<std::uint8_t>(2u << 20, 7)))}, true);
    const std::span<const std::uint8_t> firstPart = std::span(large).first(large.size() - 100);
    {
        FrameDecoder first(Frame::kDefaultMaxSize, budget);
        ASSERT_TRUE(receive(first, firstPart));
        // It grew to its frame's end, not beyond: a frame costs about its own size.
        EXPECT_LE(budget->used(), large.size());
        // Only this decoder holds reserved room so far, so the budget's use is exactly its
        // reservation.
        EXPECT_EQ(first.reservedBytes(), budget->used());

        FrameDecoder second(Frame::kDefaultMaxSize, budget);
        // A second 2 MiB frame on top of the first would pass 3 MiB, so one of its reservations is
        // refused.
        EXPECT_FALSE(receive(second, firstPart)) << "two such frames pass the budget";
        // A refused reservation adds nothing, so use never passes the limit.
        EXPECT_LE(budget->used(), budget->limit());

        // Small frames need no budget, even when it is spent.
        FrameDecoder small(Frame::kDefaultMaxSize, budget);
        const auto call = build(FrameKind::Call, 2, "echo:reply:", {"hi"}, true);
        // This frame fits within kUnbudgetedBytes, so it needs no reservation from the spent
        // budget.
        ASSERT_TRUE(receive(small, call));
        Frame frame;
        EXPECT_EQ(small.next(frame), FrameDecoder::Status::Frame);
        EXPECT_EQ(small.reservedBytes(), 0u);

        // The first frame completes, and its room goes back once the decoder is empty.
        ASSERT_TRUE(receive(first, std::span(large).last(100)));
        ASSERT_EQ(first.next(frame), FrameDecoder::Status::Frame);
        // The archived argument is larger than the 2 MiB of raw bytes it carries.
        EXPECT_GT(frame.arguments[0].size(), 2u << 20);
        // With the frame handed out the buffer is empty; this writableSpace call comes before the
        // checks that the room went back.
        first.writableSpace();
        EXPECT_EQ(first.reservedBytes(), 0u);
        // What remains is only the second decoder's partial reservation.
        EXPECT_EQ(budget->used(), second.reservedBytes());
        FrameDecoder third(Frame::kDefaultMaxSize, budget);
        EXPECT_TRUE(receive(third, firstPart)) << "the room given back serves the next frame";
    }
    // All four decoders are destroyed at the end of the block.
    EXPECT_EQ(budget->used(), 0u) << "decoders that go give back what they held";
}

}  // namespace
}  // namespace pf
