/*
 * Checks DesktopEntry's escaping on fixed strings, and that file names repeat for equal input and
 * change with the path. In a sandbox, it also checks that registering a bundle writes exactly the
 * expected entry into the user's applications folder. That last test also runs
 * desktop-file-validate on the file when the program is on the PATH, and skips only that part
 * otherwise.
 */
#include "Platform/Registry/DesktopEntry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/Registry/ApplicationRegistry.h"
#include "Platform/Registry/Tests/TestBundle.h"
#include "Platform/Registry/Workspace.h"
#include "Platform/System/Process.h"
#include "Platform/System/Tests/Sandbox.h"

namespace pf::test {
namespace {

namespace fs = std::filesystem;

TEST(DesktopEntryTest, ExecArgumentsAreQuotedAndEscapedTwice) {
    // Each case pairs an argument with the expected Exec value; raw literals keep the expected
    // backslashes literal, so for /a\b quoting adds one backslash and value escaping doubles both,
    // giving four.
    const struct {
        const char* argument;
        const char* line;
    } cases[] = {
        {"/opt/A.app/Contents/MacOS/A", R"("/opt/A.app/Contents/MacOS/A")"},
        {"/My Apps/A.app/x", R"("/My Apps/A.app/x")"},
        // Inside quotes '"', '`', '$' and '\' take a backslash; the string value then doubles
        // every backslash.
        {"/a\"b", R"("/a\\"b")"},
        {"/a`b$c", R"("/a\\`b\\$c")"},
        {"/a\\b", R"("/a\\\\b")"},
        {"/100%/x", R"("/100%%/x")"},
        {"/a;b'c&d", R"("/a;b'c&d")"},
        {"/new\nline", R"("/new?line")"},
    };
    // The argument is streamed on failure so the failing case can be told apart.
    for (const auto& c : cases) EXPECT_EQ(DesktopEntry::quotedExecArgument(c.argument), c.line) << c.argument;
}

TEST(DesktopEntryTest, StringValuesEscapeBreaksAndLeadingSpaces) {
    // Only the leading space becomes \s; the newline, the tab and the trailing backslash each
    // become two characters.
    EXPECT_EQ(DesktopEntry::escapedValue(" two\nlines\tand\\"), "\\stwo\\nlines\\tand\\\\");
    EXPECT_EQ(DesktopEntry::escapedValue("a b"), "a b");
}

TEST(DesktopEntryTest, FileNamesAreDesktopIDsAndDifferPerCopy) {
    const std::string one = DesktopEntry::fileName("com.example.A", "/x/A.app");
    // Equal inputs must give equal names, because remove rebuilds the name from identifier and
    // path instead of storing it.
    EXPECT_EQ(one, DesktopEntry::fileName("com.example.A", "/x/A.app"));
    EXPECT_NE(one, DesktopEntry::fileName("com.example.A", "/y/A.app"));
    EXPECT_TRUE(one.starts_with("quorix-com.example.A-")) << one;
    // An identifier holding '/', ".." and a space must still give one file name with neither '/'
    // nor space.
    const std::string odd = DesktopEntry::fileName("com/../evil id", "/x");
    EXPECT_EQ(odd.find('/'), std::string::npos) << odd;
    EXPECT_EQ(odd.find(' '), std::string::npos) << odd;
}

class DesktopEntryFileTest : public SandboxedTest {};

TEST_F(DesktopEntryFileTest, RegistrationWritesAValidEntry) {
    // The folder and bundle names hold '$', '"', a space and '%', so every escaping rule shows up
    // in the Exec line.
    const fs::path bundle = sandbox.root() / "My $Apps" / "Odd \"Name\" 100%.app";
    makeRecorderBundle(bundle,
                       {.identifier = "com.example.Odd", .iconFile = "Icon.png", .urlSchemes = {"odd", "odd-two"}},
                       sandbox.root() / "record");
    writeTextFile(bundle / "Contents/Resources/Icon.png", "png");
    Ref<Error> error;
    auto registry = ApplicationRegistry::open(&error);
    ASSERT_TRUE(registry);
    const auto record = registry->registerApplication(bundle.string(), &error);
    ASSERT_TRUE(record) << error->description();

    const std::string path = DesktopEntry::filePath(record->bundleIdentifier, record->path);
    // The entry is expected in the applications folder under home/.local/share inside the sandbox
    // root.
    EXPECT_EQ(fs::path(path).parent_path(), sandbox.root() / "home/.local/share/applications");
    const std::string text = readTextFile(path);
    EXPECT_EQ(text, "[Desktop Entry]\n"
                    "Type=Application\n"
                    "Name=Odd \"Name\" 100%\n"
                    "Exec=" + DesktopEntry::quotedExecArgument(record->executablePath) + " %u\n"
                    "Icon=" + record->iconPath + "\n"
                    "Terminal=false\n"
                    "MimeType=x-scheme-handler/odd;x-scheme-handler/odd-two;\n"
                    "X-Quorix-BundleIdentifier=com.example.Odd\n"
                    "X-Quorix-BundlePath=" + record->path + "\n");
    EXPECT_NE(text.find(R"(Exec="/)"), std::string::npos);
    // Checks the double escaping directly: '$' and '"' each gain a backslash that is then doubled,
    // while '%' is doubled once.
    EXPECT_NE(text.find(R"(My \\$Apps/Odd \\"Name\\" 100%%.app/Contents/MacOS/Recorder" %u)"), std::string::npos) << text;

    const auto validator = Workspace::findProgramInPath("desktop-file-validate");
    // The text checks above have already run by the time the test is skipped for a missing
    // validator.
    if (!validator) GTEST_SKIP() << "desktop-file-validate is not installed";
    const auto run = Process::run({.executable = *validator, .arguments = {path},
                                   .standardOutput = ProcessLaunch::Stream::Pipe,
                                   .standardError = ProcessLaunch::Stream::Pipe});
    ASSERT_TRUE(run);
    const std::string report(reinterpret_cast<const char*>(run->standardOutput.bytes()), run->standardOutput.size());
    EXPECT_TRUE(run->termination.succeeded()) << report;
    // Any output at all from the validator, warnings included, fails the test.
    EXPECT_EQ(report, "");
}

}  // namespace
}  // namespace pf::test
