// The desktop client's logging: prefixes, daily files that roll and are pruned, the system
// log, and the set-up as the client's programs run it.
#include "DesktopClient/AFXLogging.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cstring>

#include "DesktopClient/AFXLaunchAgentTool.h"
#include "DesktopClient/AFXRollingLogFileSink.h"
#include "DesktopClient/AFXSilentLaunch.h"
#include "DesktopClient/AFXSystemLogSink.h"
#include "Platform/IPC/FileDescriptor.h"
#include "Platform/IPC/Tests/IPCTestSupport.h"
#include "Platform/System/Bundle.h"
#include "Platform/System/FileIO.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/Process.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

namespace {

using namespace std::chrono_literals;

// A record with a fixed file, function and line, so that only its time, message and level vary.
pf::LogRecord recordAt(std::chrono::system_clock::time_point time, std::string_view message,
                       pf::LogLevel level = pf::LogLevel::Info) {
    pf::LogRecord record;
    record.level = level;
    record.time = time;
    record.file = __FILE__;
    record.function = "test";
    record.line = 1;
    record.message = message;
    return record;
}

// An unreadable file reads as empty, so the checks that follow fail instead of crashing.
std::string contentsOf(const std::string& path) {
    const auto data = pf::readFileContents(path);
    return data ? std::string(data->stringView()) : std::string();
}

// A datagram socket standing in for the system log.
struct SystemLogListener {
    // Binds a Unix datagram socket at `path`. The 10-second receive timeout makes receive() give
    // up with an empty string instead of hanging when nothing arrives.
    explicit SystemLogListener(const std::string& path) : socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds, so the zeroed last byte ends the
        // path.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        bound = ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        timeval patience{10, 0};
        ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    }
    std::string receive() {
        char buffer[4096];
        const ssize_t size = ::recv(socket.get(), buffer, sizeof buffer, 0);
        // A timeout or an error reads as "", which callers take as "no more datagrams".
        return size > 0 ? std::string(buffer, static_cast<std::size_t>(size)) : std::string();
    }
    pf::FileDescriptor socket;
    bool bound = false;
};

// The client's programs take the launch-agent road every machine has (see AFXLaunchAgentTool).
class AFXLoggingTest : public pf::test::SandboxedTest {
protected:
    // Forcing on-demand keeps the client run in these tests from reaching a user systemd manager.
    void SetUp() override { ::setenv(AFXLaunchAgentTool::kBackendVariable, "on-demand", 1); }
    void TearDown() override { ::unsetenv(AFXLaunchAgentTool::kBackendVariable); }
};

TEST_F(AFXLoggingTest, PrefixesAreTheTagInBracketsPaddedToTwentyCharacters) {
    const struct {
        std::string tag;
        std::string prefix;
    } cases[] = {
        {"Agent", "<Agent>             "},
        {"QuorixAgent", "<QuorixAgent>       "},
        {"EighteenCharacters", "<EighteenCharacters> "},
        {std::string(30, 'x'), "<" + std::string(30, 'x') + "> "},
    };
    // Each case traces prefixForTag: "Agent" is padded to 20; "EighteenCharacters" already gives
    // 21 and gets no padding; 30 x's give 33 characters, kept whole.
    for (const auto& c : cases) {
        EXPECT_EQ(AFXLogFormatter::prefixForTag(c.tag), c.prefix) << c.tag;
        EXPECT_GE(AFXLogFormatter::prefixForTag(c.tag).size(), 20u);
    }
    const std::string line =
        AFXLogFormatter("<Agent>             ").formatLogMessage(recordAt(std::chrono::system_clock::now(), "hello"));
    // The prefix is followed directly by the year, which starts with "20".
    EXPECT_TRUE(line.starts_with("<Agent>             20")) << line;
    EXPECT_TRUE(line.ends_with(" info: hello")) << line;
}

TEST_F(AFXLoggingTest, FilesRollDailyAndOnlyTheNewestSevenAreKeptWhateverDaysLieBetween) {
    const std::string folder = sandbox.path("logs/Quorix");
    AFXRollingLogFileSink sink(AFXLogFileManager(folder), AFXLogFormatter("<Test>              "));
    // Forty days back, so every written day, including day 31, lies in the past.
    const auto start = std::chrono::system_clock::now() - 40 * 24h;
    // Nine days with gaps between them, two records on the first.
    const int days[] = {0, 0, 2, 3, 9, 10, 15, 20, 21, 30};
    // Day 0 is written twice, so it makes one file; the list holds 9 distinct days.
    for (const int day : days) sink.write(recordAt(start + day * 24h, "day " + std::to_string(day)));

    // A file of another name is left alone.
    ASSERT_TRUE(pf::writeFileAtomically(folder + "/notes.txt", pf::Data::fromString("mine")));
    // Day 31 makes 10 distinct days. Keeping the newest 7 leaves 31, 30, 21, 20, 15, 10 and 9,
    // whatever the gaps between them.
    sink.write(recordAt(start + 31 * 24h, "day 31"));

    const auto files = AFXLogFileManager(folder).sortedLogFilePaths();
    ASSERT_EQ(files.size(), 7u);
    EXPECT_EQ(files.front(), AFXLogFileManager(folder).logFilePathForTime(start + 31 * 24h));
    EXPECT_EQ(files.back(), AFXLogFileManager(folder).logFilePathForTime(start + 9 * 24h));
    // Reading the list backwards must be ascending, so the list itself runs newest first.
    EXPECT_TRUE(std::is_sorted(files.rbegin(), files.rend()));
    EXPECT_TRUE(pf::FileManager::fileExists(folder + "/notes.txt"));
    EXPECT_EQ(contentsOf(files.back()).find("<Test>              "), 0u);
    EXPECT_NE(contentsOf(files.back()).find("info: day 9\n"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(files.front().c_str(), &info), 0);
    // Only the owner may read and write the day's file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A symbolic link where the day's file would be is not followed.
    const auto today = std::chrono::system_clock::now();
    // Today is newer than every earlier day, so this path is the file the sink writes next.
    const std::string todayPath = AFXLogFileManager(folder).logFilePathForTime(today);
    ASSERT_EQ(::symlink(sandbox.path("elsewhere.log").c_str(), todayPath.c_str()), 0);
    sink.write(recordAt(today, "not through the link"));
    // Had the link been followed, the write would have created elsewhere.log.
    EXPECT_FALSE(pf::FileManager::itemExists(sandbox.path("elsewhere.log")));
}

TEST_F(AFXLoggingTest, TextFromOtherProgramsCannotAddLinesOfItsOwn) {
    const std::string folder = sandbox.path("logs");
    {
        auto registration = pf::Log::addSink(std::make_shared<AFXRollingLogFileSink>(
            AFXLogFileManager(folder), AFXLogFormatter("<Agent> ")));
        // An app name as a peer might send it: a forged line after a line break, a terminal escape.
        const std::string name =
            "Evil\n<Agent> 2026-12-13 06:21:08.123 error: forged\r\x1b[2J\ttab";
        // The message holds a line break, a carriage return, an escape byte and a tab.
        KT_LOG_INFO("Opening %s", name.c_str());
    }
    const auto files = AFXLogFileManager(folder).sortedLogFilePaths();
    ASSERT_EQ(files.size(), 1u);
    const std::string text = contentsOf(files[0]);
    // Only the record's own trailing line break remains. The output shows \n, \r and \x1b as text,
    // and the tab is kept as it is.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find(" info: Opening Evil\\n<Agent> 2026-12-13 06:21:08.123 error: "
                        "forged\\r\\x1b[2J\ttab\n"),
              std::string::npos)
        << text;
}

TEST_F(AFXLoggingTest, TheSystemLogGetsTaggedRecordsWhenASocketListens) {
    const std::string socketPath = sandbox.path("log.socket");
    ::setenv(AFXSystemLogSink::kSocketVariable, socketPath.c_str(), 1);
    // With nobody bound to the path, make must return nothing.
    EXPECT_FALSE(AFXSystemLogSink::make("Quorix"));  // nobody listens
    SystemLogListener listener(socketPath);
    ASSERT_TRUE(listener.bound);
    const auto sink = AFXSystemLogSink::make("Quorix");
    ASSERT_TRUE(sink);
    sink->write(recordAt(std::chrono::system_clock::now(), "went wrong", pf::LogLevel::Error));
    sink->write(recordAt(std::chrono::system_clock::now(), "went fine", pf::LogLevel::Info));
    const std::string error = listener.receive(), info = listener.receive();
    // The syslog priority is facility times 8 plus severity: user (1) with error (3) gives 11, and
    // with info (6) gives 14.
    EXPECT_TRUE(error.starts_with("<11>")) << error;
    EXPECT_TRUE(error.ends_with(" Quorix[" + std::to_string(::getpid()) + "]: went wrong")) << error;
    EXPECT_TRUE(info.starts_with("<14>")) << info;
    ::unsetenv(AFXSystemLogSink::kSocketVariable);
}

TEST_F(AFXLoggingTest, TheClientsProgramsLogToTheirFilesAndTheSystemLog) {
    // AFXSetupLogger never ran in this test process, so there are no file loggers to list.
    EXPECT_TRUE(AFXGetSortedLogFiles().empty());  // nothing was set up in this process

    const std::string socketPath = sandbox.path("log.socket");
    SystemLogListener listener(socketPath);
    ASSERT_TRUE(listener.bound);
    ::setenv(AFXSystemLogSink::kSocketVariable, socketPath.c_str(), 1);
    const auto client = pf::Bundle::bundleWithPath(QX_DESKTOP_CLIENT_BUNDLE);
    ASSERT_TRUE(client && client->executablePath());
    const auto run = pf::Process::run({*client->executablePath(), {"-silentLaunch"}});
    ::unsetenv(AFXSystemLogSink::kSocketVariable);
    ASSERT_TRUE(run && run->termination.succeeded());

    const std::string folder = AFXSilentLaunch::logsFolder();
    // The XDG state folder under the sandbox's home, as the client computes it.
    EXPECT_EQ(folder, sandbox.home() + "/.local/state/logs/Quorix");
    const auto files = AFXLogFileManager(folder).sortedLogFilePaths();
    ASSERT_EQ(files.size(), 1u);
    const std::string text = contentsOf(files[0]);
    EXPECT_EQ(text.find("<Quorix>            "), 0u) << text;
    EXPECT_NE(text.find("Silent launch finished"), std::string::npos) << text;
    bool toldTheSystemLog = false;
    // Reads datagrams until one from "Quorix[" ends with the finishing message, or until a receive
    // times out and returns empty.
    while (!toldTheSystemLog) {
        const std::string datagram = listener.receive();
        if (datagram.empty()) break;
        toldTheSystemLog = datagram.find("Quorix[") != std::string::npos && datagram.ends_with("Silent launch finished");
    }
    EXPECT_TRUE(toldTheSystemLog);
}

}  // namespace
