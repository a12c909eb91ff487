/*
 * Checks LogFileSink through the Log front end. Records from two sinks opened one after the other
 * land in one file, in order, with mode 0600 in newly made folders. A symbolic link at the log
 * path makes open fail and leaves its target untouched.
 */
#include "Platform/System/LogFileSink.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Platform/Foundation/Log.h"
#include "Platform/System/Tests/Sandbox.h"

namespace pf {
namespace {

std::string contents(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class LogFileSinkTest : public test::SandboxedTest {};

TEST_F(LogFileSinkTest, RecordsGoToAPrivateFileOneLineEachAndAppend) {
    const std::string path = sandbox.path("state/logs/program.log");
    // Each pass opens a new sink and registers it only for the pass, so the second pass shows that
    // reopening appends rather than truncating.
    for (const char* message : {"first", "second"}) {
        auto sink = LogFileSink::open(path);
        ASSERT_TRUE(sink);
        const auto registration = Log::addSink(sink);
        Log::write(LogLevel::Error, __FILE__, __func__, __LINE__, message);
    }
    const std::string text = contents(path);
    EXPECT_NE(text.find(" error: first\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" error: second\n"), std::string::npos) << text;
    EXPECT_LT(text.find("first"), text.find("second"));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the permission bits are compared, against the 0600 that open creates the file with.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LogFileSinkTest, ALinkAtThePathIsRefusedNotFollowed) {
    const std::string target = sandbox.path("elsewhere");
    std::ofstream(target) << "untouched";
    const std::string path = sandbox.path("program.log");
    // The link exists before open, so O_NOFOLLOW must refuse it; the target keeps its text.
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    Ref<Error> error;
    EXPECT_FALSE(LogFileSink::open(path, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(contents(target), "untouched");
}

}  // namespace
}  // namespace pf
