/*
 * Exercises DispatchReadSource over a fresh pipe per test and over an unlinked temporary file. The
 * tests cover byte counts up to end of stream, holding an event while suspended, the
 * always-readable file path, and failure on a bad descriptor. Handlers signal DispatchSemaphores
 * that the test thread waits on with a 30-second deadline.
 */
#include "Platform/Dispatch/DispatchReadSource.h"

#include "Platform/Dispatch/DispatchSemaphore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace pf {
namespace {

using namespace std::chrono_literals;

DispatchTime patience() {
    return dispatchTimeAfter(30s);
}

class DispatchReadSourceTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(pipe2(ends_, O_CLOEXEC), 0); }
    void TearDown() override {
        closeEnd(0);
        closeEnd(1);
    }
    // A closed end is marked -1 so TearDown does not close it again.
    void closeEnd(int end) {
        if (ends_[end] >= 0) {
            close(ends_[end]);
            ends_[end] = -1;
        }
    }
    void send(const std::string& text) {
        ASSERT_EQ(write(ends_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    int ends_[2] = {-1, -1};
    const DispatchQueueRef queue_ = DispatchQueue::makeSerial("test.read");
};

TEST_F(DispatchReadSourceTest, ReportsReadableBytesUntilTheEndOfTheStream) {
    const auto source = DispatchReadSource::create(ends_[0], queue_);
    ASSERT_NE(source, nullptr);
    closeEnd(0);  // the source keeps its own descriptor
    std::string received;
    std::atomic<bool> sawEnd{false};
    DispatchSemaphore chunk, cancelled;
    source->setEventHandler([&] {
        const std::uint64_t available = source->data();
        // Once the write end closes, the pipe reports readable with 0 bytes. Cancelling here stops
        // further zero-byte events.
        if (available == 0) {
            sawEnd = true;
            source->cancel();
            return;
        }
        // Reads exactly data() bytes. Each chunk is awaited before the next send, so the counts
        // are 5, then 6.
        std::string buffer(available, '\0');
        ASSERT_EQ(read(source->fileDescriptor(), buffer.data(), buffer.size()),
                  static_cast<ssize_t>(available));
        received += buffer;
        chunk.signal();
    });
    source->setCancelHandler([&] { cancelled.signal(); });
    source->resume();
    send("hello");
    ASSERT_TRUE(chunk.wait(patience()));
    send(" world");
    ASSERT_TRUE(chunk.wait(patience()));
    closeEnd(1);
    // The cancel handler's signal is the only proof that the zero-byte event was seen and handled.
    ASSERT_TRUE(cancelled.wait(patience()));
    EXPECT_EQ(received, "hello world");
    EXPECT_TRUE(sawEnd);
}

TEST_F(DispatchReadSourceTest, SuspendedSourceHoldsTheEventUntilResumed) {
    const auto source = DispatchReadSource::create(ends_[0], queue_);
    std::atomic<int> calls{0};
    DispatchSemaphore delivered;
    std::uint64_t data = 0;
    source->setEventHandler([&] {
        data = source->data();
        calls.fetch_add(1);
        source->cancel();
        delivered.signal();
    });
    send("abc");
    // Until resume() the source has not started watching, so the written bytes must not reach the
    // handler.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(calls.load(), 0);  // created suspended
    source->resume();
    ASSERT_TRUE(delivered.wait(patience()));
    // Replace merging reports the current count: the 3 bytes of "abc".
    EXPECT_EQ(data, 3u);
}

TEST(DispatchReadSourceFileTest, RegularFileIsAlwaysReadable) {
    char path[] = "/tmp/pf-read-source-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Unlinking leaves the open descriptor usable and nothing on disk after the test.
    unlink(path);
    ASSERT_EQ(write(fd, "12345678", 8), 8);
    // The source's duplicate shares this offset, so 8 bytes minus 3 leaves 5 readable.
    ASSERT_EQ(lseek(fd, 3, SEEK_SET), 3);
    const auto source = DispatchReadSource::create(fd, DispatchQueue::global());
    close(fd);
    DispatchSemaphore delivered;
    std::uint64_t data = 0;
    source->setEventHandler([&] {
        data = source->data();
        source->cancel();
        delivered.signal();
    });
    source->resume();
    ASSERT_TRUE(delivered.wait(patience()));
    EXPECT_EQ(data, 5u);
}

TEST(DispatchReadSourceFileTest, InvalidDescriptorGivesNoSource) {
    // errno is cleared first so the check sees only what create's failed duplication set.
    errno = 0;
    EXPECT_EQ(DispatchReadSource::create(-1, DispatchQueue::global()), nullptr);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace pf
