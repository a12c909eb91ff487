/*
 * Runs the built qx-defaults executable as a child process and checks its effects against the
 * UserDefaults API inside the test process. The tool helper returns the exit status and both
 * captured streams. Each test drives the tool and then compares with what UserDefaults sees, or
 * seeds UserDefaults and checks what the tool prints. The three tests cover value forms making a
 * round trip, listing and deleting domains, and the exit statuses for missing items and bad usage.
 */
#include <gtest/gtest.h>

#include "Platform/System/Process.h"
#include "Platform/System/Tests/Sandbox.h"
#include "Platform/System/UserDefaults.h"

namespace pf {
namespace {

// Status is -1 when the process could not be started, so a failed launch never passes for success
// (0).
struct Outcome {
    int status;
    std::string out, err;
};

// Both streams go to pipes, so tests can compare the printed text exactly, trailing newline
// included.
Outcome tool(std::vector<std::string> arguments) {
    ProcessLaunch launch;
    launch.executable = QX_DEFAULTS_TOOL;
    launch.arguments = std::move(arguments);
    launch.standardOutput = launch.standardError = ProcessLaunch::Stream::Pipe;
    auto result = Process::run(launch);
    if (!result) return {-1, "", "did not start"};
    return {result->termination.status, std::string(result->standardOutput.stringView()),
            std::string(result->standardError.stringView())};
}

class QxDefaultsTest : public test::SandboxedTest {};

TEST_F(QxDefaultsTest, WritesEveryValueFormAndReadsItBack) {
    // Each case gives the value words that follow the key, the Value UserDefaults must then hold,
    // and what read must print.
    struct Case {
        std::vector<std::string> value;
        Value stored;
        std::string printed;
    };
    const Case cases[] = {
        {{"plain text"}, Value("plain text"), "plain text"},
        {{"-string", "-looks-like-a-flag"}, Value("-looks-like-a-flag"), "-looks-like-a-flag"},
        {{"-int", "-42"}, Value(-42), "-42"},
        {{"-float", "2.5"}, Value(2.5), "2.5"},
        {{"-bool", "YES"}, Value(true), "1"},
        {{"-bool", "false"}, Value(false), "0"},
        {{"-data", "00ff10"}, Value(Data(std::vector<std::uint8_t>{0, 255, 16})), "{length = 3, bytes = 0x00ff10}"},
        {{"-plist", "<plist><array><integer>1</integer><string>a</string></array></plist>"}, Value(Array{1, "a"}),
         "(\n    1,\n    a\n)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"write", "com.example.tool", "key"};
        arguments.insert(arguments.end(), c.value.begin(), c.value.end());
        const Outcome written = tool(arguments);
        ASSERT_EQ(written.status, 0) << written.err;
        // Checks the stored value in-process, apart from the tool's own read; for example, -data
        // 00ff10 must be stored as the bytes 0, 255 and 16.
        EXPECT_EQ(UserDefaults::withSuiteName("com.example.tool")->objectForKey("key"), c.stored);
        const Outcome read = tool({"read", "com.example.tool", "key"});
        EXPECT_EQ(read.status, 0);
        EXPECT_EQ(read.out, c.printed + "\n");
    }
}

TEST_F(QxDefaultsTest, ListsReadsWholeDomainsAndDeletes) {
    auto defaults = UserDefaults::withSuiteName("b.domain");
    ASSERT_TRUE(defaults->setObject("one", "first"));
    ASSERT_TRUE(defaults->setObject(2, "second"));
    ASSERT_TRUE(UserDefaults::withSuiteName("a.domain")->setObject(true, "x"));
    // Expects this order even though b.domain was written first.
    EXPECT_EQ(tool({"domains"}).out, "a.domain\nb.domain\n");
    EXPECT_EQ(tool({"list"}).out, "a.domain\nb.domain\n");
    EXPECT_EQ(tool({"read", "b.domain"}).out, "{\n    first = one;\n    second = 2;\n}\n");

    EXPECT_EQ(tool({"delete", "b.domain", "first"}).status, 0);
    EXPECT_FALSE(defaults->objectForKey("first"));
    EXPECT_EQ(defaults->integerForKey("second"), 2);
    // A second delete of the same key finds nothing and answers 1 instead of succeeding again.
    EXPECT_EQ(tool({"delete", "b.domain", "first"}).status, 1);
    EXPECT_EQ(tool({"delete", "b.domain"}).status, 0);
    EXPECT_EQ(tool({"domains"}).out, "a.domain\n");
    // Once the whole domain is gone it counts as missing, so deleting it again also answers 1.
    EXPECT_EQ(tool({"delete", "b.domain"}).status, 1);
}

TEST_F(QxDefaultsTest, ExitStatusesForMissingThingsAndBadUsage) {
    ASSERT_TRUE(UserDefaults::withSuiteName("present")->setObject(1, "k"));
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    const Case cases[] = {
        {{"read", "absent"}, 1},
        {{"read", "present", "nope"}, 1},
        {{}, 2},
        {{"frobnicate"}, 2},
        {{"read"}, 2},
        {{"read", "../escape"}, 2},
        {{"write", "present", "k"}, 2},
        {{"write", "present", "k", "-int", "12abc"}, 2},
        {{"write", "present", "k", "-bool", "maybe"}, 2},
        {{"write", "present", "k", "-data", "xyz"}, 2},
        {{"write", "present", "k", "-plist", "<plist><dict>"}, 2},
        {{"write", "present", "k", "-color", "red"}, 2},
        {{"write", "present", "k", "-int"}, 2},
        {{"domains", "extra"}, 2},
        {{"--help"}, 0},
    };
    for (const Case& c : cases) {
        const Outcome outcome = tool(c.arguments);
        EXPECT_EQ(outcome.status, c.status) << testing::PrintToString(c.arguments) << ": " << outcome.err;
        // Only usage failures (status 2) must point to --help on stderr; missing domains or keys
        // and --help itself must not.
        EXPECT_EQ(c.status == 2, outcome.err.find("--help") != std::string::npos) << outcome.err;
    }
    EXPECT_EQ(UserDefaults::withSuiteName("present")->integerForKey("k"), 1);  // bad writes changed nothing
    EXPECT_NE(tool({"--help"}).out.find("-plist"), std::string::npos);
}

}  // namespace
}  // namespace pf
