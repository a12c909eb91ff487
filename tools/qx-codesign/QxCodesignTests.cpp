/*
 * Runs the built qx-codesign executable as a child process through tool(), which captures its exit
 * status and both output streams, inside a sandboxed fixture. One test walks the whole path in
 * order: make an authority, trust its anchor through an environment variable, issue an identity,
 * sign a bundle with entitlements, verify and display it, break it in three ways, then sign it
 * again. Another test drives a table of bad arguments and bad inputs to check that exit status 2
 * and status 1 stay apart. The last test verifies a build product against the build's own anchor.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/Security/Tests/SigningFixture.h"
#include "Platform/System/Process.h"

namespace pf {
namespace {

namespace fs = std::filesystem;

// Result of one run of the tool; status is -1 with "did not start" in err when the process could
// not be launched, so any status assertion fails and shows that text.
struct Outcome {
    int status;
    std::string out, err;
};

// Both streams are piped so that tests can compare exact output and check that signing prints
// nothing; the executable path comes from the build-time macro QX_CODESIGN_TOOL.
Outcome tool(std::vector<std::string> arguments) {
    ProcessLaunch launch;
    launch.executable = QX_CODESIGN_TOOL;
    launch.arguments = std::move(arguments);
    launch.standardOutput = launch.standardError = ProcessLaunch::Stream::Pipe;
    auto result = Process::run(launch);
    if (!result) return {-1, "", "did not start"};
    return {result->termination.status, std::string(result->standardOutput.stringView()),
            std::string(result->standardError.stringView())};
}

// Gives each test its own sandbox folder through sandbox.path().
class QxCodesignTest : public test::SandboxedTest {};

TEST_F(QxCodesignTest, MakesAnIdentitySignsVerifiesAndDisplays) {
    const std::string authority = sandbox.path("authority");
    const Outcome made = tool({"make-authority", authority});
    ASSERT_EQ(made.status, 0) << made.err;
    // make-authority prints only the path of its anchor certificate; the test points the anchors
    // environment variable at that file so that the verify calls below trust this authority.
    EXPECT_EQ(made.out, authority + "/anchor.pem\n");
    ::setenv("QUORIX_CODESIGN_ANCHORS", (authority + "/anchor.pem").c_str(), 1);
    const std::string identity = sandbox.path("developer.pem");
    const Outcome issued =
        tool({"make-identity", "--authority", authority, "--team", test::kTeam, "--name", "Quorix Developer", identity});
    ASSERT_EQ(issued.status, 0) << issued.err;
    // The identity file holds the private key, so only its owner may read or write it.
    EXPECT_EQ(fs::status(identity).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    const std::string bundle = test::makeBundle(sandbox.path("work"));
    test::writeFile(sandbox.path("entitlements.plist"),
                    "<plist version=\"1.0\"><dict><key>com.apple.security.app-sandbox</key><true/></dict></plist>");
    const Outcome signedOutcome =
        tool({"sign", "--identity", identity, "--entitlements", sandbox.path("entitlements.plist"), bundle});
    ASSERT_EQ(signedOutcome.status, 0) << signedOutcome.err;
    // sign writes nothing to either stream when it succeeds.
    EXPECT_EQ(signedOutcome.out + signedOutcome.err, "") << "signing is silent";

    // verify prints the requirement's canonical description, so the expected output assumes that
    // this text is already in canonical form.
    const std::string team = std::string("anchor apple generic and certificate leaf[subject.OU] = \"") + test::kTeam + "\"";
    const Outcome verified = tool({"verify", "-R", team, bundle});
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_EQ(verified.out, bundle + ": the signature is valid\n" + bundle + ": satisfies " + team + "\n");
    // This passes only because the entitlements file given to sign above sets that key.
    EXPECT_EQ(tool({"verify", "-R", "entitlement[\"com.apple.security.app-sandbox\"] exists", bundle}).status, 0);

    const Outcome shown = tool({"display", "--entitlements", bundle});
    EXPECT_EQ(shown.status, 0) << shown.err;
    // Each line is looked for as a substring of the display output. The TeamIdentifier line has to
    // equal test::kTeam, the team the identity was issued with.
    for (const std::string& line : std::vector<std::string>{"Identifier=com.example.Sample\n", "TeamIdentifier=K4RT9WZ2NB\n",
                                    "Authority=Quorix Developer\n", "Authority=Quorix Development Code Signing Authority\n",
                                    "Executable=" + bundle + "/Contents/MacOS/Sample\n", "com.apple.security.app-sandbox"})
        EXPECT_NE(shown.out.find(line), std::string::npos) << line << " in\n" << shown.out;

    // Wrong team, changed file, unsigned: status 1 with the reason.
    const Outcome wrongTeam = tool({"verify", "-R", "certificate leaf[subject.OU] = \"AAAAAAAAAA\"", bundle});
    // The numeric status in parentheses comes from verify's error line.
    EXPECT_EQ(wrongTeam.status, 1);
    EXPECT_NE(wrongTeam.err.find("(status -67050)"), std::string::npos) << wrongTeam.err;
    // Changes a sealed resource after signing; the error has to name that file.
    test::writeFile(bundle + "/Contents/Resources/data.bin", "changed");
    const Outcome changed = tool({"verify", bundle});
    EXPECT_EQ(changed.status, 1);
    EXPECT_NE(changed.err.find("changed Contents/Resources/data.bin"), std::string::npos) << changed.err;
    // A bundle that is freshly made and never signed.
    const Outcome plain = tool({"verify", test::makeBundle(sandbox.path("plain"))});
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.err.find("(status -67062)"), std::string::npos) << plain.err;
    // Signing again seals the change.
    EXPECT_EQ(tool({"sign", "--identity", identity, bundle}).status, 0);
    EXPECT_EQ(tool({"verify", "-R", team, bundle}).status, 0);
    ::unsetenv("QUORIX_CODESIGN_ANCHORS");
}

// Status 2 comes from argument parsing and command dispatch; status 1 comes from inputs the
// commands reject.
TEST_F(QxCodesignTest, BadUsageAndBadInputsAreToldApart) {
    const std::string bundle = test::makeBundle(sandbox.path("work"));
    test::writeFile(sandbox.path("not-an-identity.pem"), "-----BEGIN GARBAGE-----\n");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    // All cases share one unsigned bundle. Each message is matched as a substring of stderr.
    const Case cases[] = {
        {{}, 2, "no command"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"verify"}, 2, "expected one bundle"},
        {{"verify", "-R"}, 2, "-R needs a value"},
        {{"verify", "--bogus", bundle}, 2, "unknown option --bogus"},
        {{"sign", bundle}, 2, "sign needs --identity"},
        {{"verify", "-R", "anchor apple", bundle}, 1, "expected \"generic\""},
        {{"sign", "--identity", sandbox.path("not-an-identity.pem"), bundle}, 1, "no private key"},
        {{"sign", "--identity", sandbox.path("missing.pem"), bundle}, 1, "missing.pem"},
        {{"display", bundle}, 1, "carries no signature"},
        {{"make-identity", "--team", "T", sandbox.path("x.pem")}, 2, "needs --authority"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = tool(c.arguments);
        EXPECT_EQ(outcome.status, c.status) << testing::PrintToString(c.arguments) << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    }
    // None of the failed sign attempts may leave a signature file in the bundle.
    EXPECT_FALSE(fs::exists(bundle + "/Contents/_CodeSignature/CodeSignature"));
    // The help text goes to stdout and lists every command.
    EXPECT_NE(tool({"--help"}).out.find("make-identity"), std::string::npos);
}

// The build signs the desktop client as the maker's team, under the build's authority.
TEST_F(QxCodesignTest, TheBuildSignsTheDesktopClientAsTheMakersTeam) {
    ::setenv("QUORIX_CODESIGN_ANCHORS", QX_BUILD_CODE_SIGNING_ANCHOR, 1);
    // Both the anchor and the app path are macros from the build, so this checks the real build
    // product and not a sandbox bundle.
    const Outcome verified = tool({"verify", "-R",
                                   "identifier \"com.quorix.DesktopClient\" and anchor apple generic and "
                                   "certificate leaf[subject.OU] = \"K4RT9WZ2NB\"",
                                   QX_DESKTOP_CLIENT_APP});
    // The anchors variable is cleared afterwards so that later tests start without it.
    EXPECT_EQ(verified.status, 0) << verified.err;
    ::unsetenv("QUORIX_CODESIGN_ANCHORS");
}

}  // namespace
}  // namespace pf
