/*
 * Tests for the logging facility, observed through callback sinks that copy each record, with the
 * console sink switched off by the fixture except where standard error itself is checked. They
 * cover what a record carries, how the level gates writing and formatting, the console line
 * layout, and detaching by remove(), by destruction and after a move. They also cover sinks that
 * log or detach from inside themselves, a throwing sink, serial calls under concurrent writers,
 * and a fatal error reaching a sink in a death-test child. The fixture restores level, prefix and
 * console after each test.
 */
#include "Platform/Foundation/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "Platform/Foundation/Assert.h"

namespace pf {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Owned copies of a record's fields, needed because LogRecord's views are valid only during the
// sink's call.
struct Captured {
    LogLevel level;
    std::string file, function, message, prefix;
    int line;
};

// Collects what reaches a callback sink.
class Capture {
public:
    Capture()
        : registration_(Log::addCallbackSink([this](const LogRecord& r) {
              // The lock guards records_ against records() reading on the test thread while a sink
              // call runs on another.
              std::lock_guard lock(mutex_);
              records_.push_back({r.level, std::string(r.file), std::string(r.function), std::string(r.message),
                                  std::string(r.prefix), r.line});
          })) {}

    // Returns a copy taken under the lock, so callers can inspect it while writers keep appending.
    std::vector<Captured> records() {
        std::lock_guard lock(mutex_);
        return records_;
    }
    std::vector<std::string> messages() {
        std::vector<std::string> texts;
        for (const Captured& record : records()) texts.push_back(record.message);
        return texts;
    }

private:
    std::mutex mutex_;
    std::vector<Captured> records_;
    // Declared last so it is destroyed first, detaching the sink before mutex_ and records_ go
    // away.
    LogSinkRegistration registration_;
};

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { Log::setConsoleEnabled(false); }
    // Puts back the defaults: Info (the level's initial value), an empty prefix and the console
    // on.
    void TearDown() override {
        Log::setLevel(LogLevel::Info);
        Log::setPrefix("");
        Log::setConsoleEnabled(true);
    }
};

// Counts how often it is described, to show that disabled calls format nothing.
struct Expensive {
    mutable int* descriptions;
    std::string description() const {
        ++*descriptions;
        return "expensive";
    }
};

TEST_F(LogTest, RecordsCarryTheirSourceAndFormattedMessage) {
    Capture capture;
    Log::setPrefix("<tool> ");
    // __LINE__ inside the macro expands to the line of the macro call, which is the next line.
    const int line = __LINE__ + 1;
    PF_LOG_WARN("Did fail to send statsd: %@ with error %li", "a:1|c", 61L);

    auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::Warning);
    EXPECT_EQ(records[0].message, "Did fail to send statsd: a:1|c with error 61");
    EXPECT_THAT(records[0].file, HasSubstr("LogTests.cpp"));
    // TEST_F's body is a gtest member function named TestBody, so __func__ gives that name.
    EXPECT_EQ(records[0].function, "TestBody");
    EXPECT_EQ(records[0].line, line);
    EXPECT_EQ(records[0].prefix, "<tool> ");
}

// Each case expects exactly the messages at or above its level; the Expensive argument is
// described only at Verbose, because the macros test isEnabled before formatting.
TEST_F(LogTest, TheLevelDecidesWhatIsWrittenAndFormatted) {
    struct Case {
        LogLevel level;
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {LogLevel::Off, {}},
        {LogLevel::Error, {"e"}},
        {LogLevel::Warning, {"e", "w"}},
        {LogLevel::Info, {"e", "w", "i"}},
        {LogLevel::Debug, {"e", "w", "i", "d"}},
        {LogLevel::Verbose, {"e", "w", "i", "d", "v", "expensive"}},
    };
    for (const Case& c : cases) {
        // A fresh Capture per case; it is destroyed at the end of the iteration, so it only sees
        // that case's records.
        Capture capture;
        Log::setLevel(c.level);
        int descriptions = 0;
        const Expensive expensive{&descriptions};
        PF_LOG_ERROR("e");
        PF_LOG_WARN("w");
        PF_LOG_INFO("i");
        PF_LOG_DEBUG("d");
        PF_LOG_VERBOSE("v");
        PF_LOG_VERBOSE("%@", expensive);
        EXPECT_EQ(capture.messages(), c.written) << static_cast<int>(c.level);
        EXPECT_EQ(descriptions, c.level == LogLevel::Verbose ? 1 : 0);
        // Log::write checks the level itself: at Info this adds nothing (3 + 0), at Debug it adds
        // one (4 + 1).
        Log::write(LogLevel::Debug, "f.cpp", "f", 1, "direct");
        EXPECT_EQ(capture.messages().size(), c.written.size() + (Log::isEnabled(LogLevel::Debug) ? 1u : 0u));
    }
}

TEST_F(LogTest, ConsoleLinesStartWithThePrefixAndNameTheLevel) {
    // Re-enables the console that SetUp turned off, so this test reads what it prints.
    Log::setConsoleEnabled(true);
    Log::setLevel(LogLevel::Verbose);
    Log::setPrefix("<installer>         ");
    ::testing::internal::CaptureStderr();
    PF_LOG_ERROR("disk %@ is full", "/Volumes/Data");
    PF_LOG_VERBOSE("chatty");
    // Flushes so the console's output is out before the capture is read.
    Log::flush();
    const std::string output = ::testing::internal::GetCapturedStderr();
    // Captured standard error is not a terminal, so the lines carry no colour codes: prefix, date,
    // time, lowercase level name, message, newline.
    EXPECT_THAT(output, ::testing::MatchesRegex("<installer>         [0-9-]+ [0-9:.]+ error: disk /Volumes/Data is full\n"
                                                "<installer>         [0-9-]+ [0-9:.]+ verbose: chatty\n"));
}

// "one" is heard; "two" comes after remove(). The moved-from scoped detaches nothing, while moved
// detaches at the block's end, so "three" is heard once as "scoped" and "four" not at all.
TEST_F(LogTest, RemovedSinksHearNothingMore) {
    std::vector<std::string> heard;
    LogSinkRegistration registration =
        Log::addCallbackSink([&](const LogRecord& record) { heard.emplace_back(record.message); });
    PF_LOG_INFO("one");
    registration.remove();
    EXPECT_FALSE(registration.isAttached());
    PF_LOG_INFO("two");
    {
        LogSinkRegistration scoped = Log::addCallbackSink([&](const LogRecord&) { heard.emplace_back("scoped"); });
        LogSinkRegistration moved = std::move(scoped);
        PF_LOG_INFO("three");
    }
    PF_LOG_INFO("four");
    EXPECT_THAT(heard, ElementsAre("one", "scoped"));
}

TEST_F(LogTest, SinksMayLogAndDetachThemselvesWithoutRecursing) {
    Capture capture;
    LogSinkRegistration self;
    int calls = 0;
    // Assigned after construction through move assignment, so the lambda can refer to its own
    // registration.
    self = Log::addCallbackSink([&](const LogRecord&) {
        ++calls;
        PF_LOG_ERROR("from inside a sink");  // dropped: it would come straight back here
        Log::flush();
        // Removal from inside a sink only stops later calls, so "second" no longer reaches this
        // sink and calls stays 1; the inner error record is dropped, so the capture sees only
        // "first" and "second".
        self.remove();
    });
    PF_LOG_INFO("first");
    PF_LOG_INFO("second");
    EXPECT_EQ(calls, 1);
    EXPECT_THAT(capture.messages(), ElementsAre("first", "second"));
}

// The exception's text reaches standard error even with the console sink off, and the other sink
// still gets the record.
TEST_F(LogTest, AFailingSinkDoesNotStopTheOthers) {
    LogSinkRegistration failing =
        Log::addCallbackSink([](const LogRecord&) { throw std::runtime_error("disk full"); });
    Capture capture;
    ::testing::internal::CaptureStderr();
    PF_LOG_INFO("still delivered");
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("disk full"));
    EXPECT_THAT(capture.messages(), ElementsAre("still delivered"));
}

// Writers on several threads while sinks come and go: each sink is called one record at
// a time, and never again once its removal has returned.
TEST_F(LogTest, SinksAreCalledSeriallyAndNotAfterRemoval) {
    // Three writers log nonstop, so every round's sink sees concurrent calls.
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        writers.emplace_back([&stop, t] {
            while (!stop.load()) PF_LOG_INFO("writer %d", t);
        });
    }
    bool overlapped = false;
    bool calledAfterRemoval = false;
    // Each round adds a sink, waits for three calls, removes it and then watches for late calls;
    // inside and calls live only for this round, which holds only because remove() stops every
    // call before returning.
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> inside{0};
        std::atomic<int> calls{0};
        LogSinkRegistration registration = Log::addCallbackSink([&](const LogRecord&) {
            // A nonzero count before this call's increment means another call was still running in
            // this sink.
            if (inside.fetch_add(1) != 0) overlapped = true;
            calls.fetch_add(1);
            std::this_thread::yield();
            inside.fetch_sub(1);
        });
        while (calls.load() < 3) std::this_thread::yield();
        registration.remove();
        const int callsAtRemoval = calls.load();
        // Yields give the writers time to make a late call if one were still possible.
        for (int i = 0; i < 20; ++i) std::this_thread::yield();
        calledAfterRemoval = calledAfterRemoval || calls.load() != callsAtRemoval || inside.load() != 0;
    }
    stop = true;
    for (auto& writer : writers) writer.join();
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(calledAfterRemoval);
}

// A fatal error reaches the sinks (a log file, say) as well as standard error.
TEST_F(LogTest, FatalErrorsReachTheSinksBeforeTheProgramStops) {
    // The threadsafe style reruns the test binary for the child, so the child executes this whole
    // body again.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test's child runs this body again: it finds the file name in the
    // environment the parent gave it.
    if (!std::getenv("PF_LOG_FATAL_FILE")) {
        // The parent's pid keeps the name distinct between runs; the child inherits the variable
        // and so reuses this name.
        const auto name = std::filesystem::temp_directory_path() / ("pf-log-fatal-" + std::to_string(::getpid()));
        ::setenv("PF_LOG_FATAL_FILE", name.c_str(), 1);
    }
    const std::filesystem::path file = std::getenv("PF_LOG_FATAL_FILE");
    // With the level at Off the sink still gets the record, since writeFatal ignores the level;
    // the pattern is matched against the message PF_FATAL writes to standard error.
    EXPECT_DEATH(
        {
            Log::setLevel(LogLevel::Off);
            LogSinkRegistration sink = Log::addCallbackSink([&](const LogRecord& record) {
                std::ofstream(file) << record.message << " @" << record.function;
            });
            PF_FATAL("We should not get here");
        },
        "We should not get here");
    // Read in the parent after the child has exited, showing the child's sink ran before the
    // program stopped.
    std::stringstream logged;
    logged << std::ifstream(file).rdbuf();
    EXPECT_EQ(logged.str(), "We should not get here @TestBody");
    // Removes the file and the variable so later runs start with a new name.
    std::filesystem::remove(file);
    ::unsetenv("PF_LOG_FATAL_FILE");
}

}  // namespace
}  // namespace pf
