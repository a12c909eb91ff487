/*
 * Runs the built client bundle, and the bundle unpacked from the store archive, with
 * "-silentLaunch" inside a sandboxed home. The fixture sets the launch-agent backend variable
 * before each test and removes it afterwards, so other tests never see it. The tests check the
 * process exit, the folders and the recorded launch date, which must all land under the sandbox.
 */
#include "DesktopClient/AFXSilentLaunch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "DesktopClient/AFXLaunchAgentTool.h"
#include "Platform/Foundation/Date.h"
#include "Platform/System/Bundle.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/Process.h"
#include "Platform/System/Tests/Sandbox.h"
#include "Platform/System/UserDefaults.h"
#include "Toolkit/Helpers/Archives/KTUnarchiver.h"

namespace {

// The client's programs take the launch-agent road every machine has (see AFXLaunchAgentTool).
class AFXSilentLaunchTest : public pf::test::SandboxedTest {
protected:
    // "on-demand" selects the launch-agent backend that AFXLaunchAgentTool reads from this
    // variable.
    void SetUp() override { ::setenv(AFXLaunchAgentTool::kBackendVariable, "on-demand", 1); }
    void TearDown() override { ::unsetenv(AFXLaunchAgentTool::kBackendVariable); }
};

TEST_F(AFXSilentLaunchTest, TheBundleRunsSilentlyAndPreparesItsEnvironment) {
    const auto bundle = pf::Bundle::bundleWithPath(QX_DESKTOP_CLIENT_BUNDLE);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->bundleIdentifier(), "com.quorix.DesktopClient");
    ASSERT_TRUE(bundle->executablePath());

    const pf::Date before = pf::Date::now();
    auto run = pf::Process::run({*bundle->executablePath(), {"-silentLaunch"}});
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->termination.succeeded());
    for (const std::string& folder :
         {AFXSilentLaunch::applicationSupportFolder(), AFXSilentLaunch::cachesFolder(), AFXSilentLaunch::logsFolder()}) {
        bool isDirectory = false;
        EXPECT_TRUE(pf::FileManager::fileExists(folder, &isDirectory) && isDirectory) << folder;
        // rfind with position 0 is a prefix test, so each folder must lie inside the sandbox's
        // home.
        EXPECT_EQ(folder.rfind(sandbox.home(), 0), 0u) << folder;
    }
    // The client's standard domain is the suite every other program of the store reads.
    const auto shared = pf::UserDefaults::withSuiteName("com.quorix.DesktopClient");
    const pf::Value recorded = shared->objectForKey(AFXSilentLaunch::kLastSilentLaunchDateKey);
    ASSERT_TRUE(recorded.date());
    // Allows one second of slack. For example, with `before` at 100.4, a date recorded as 99.5
    // still passes.
    EXPECT_GE(recorded.date()->timeIntervalSince1970(), before.timeIntervalSince1970() - 1);

    auto other = pf::Process::run({*bundle->executablePath(), {"-somethingElse"}});
    ASSERT_TRUE(other);
    // Any other argument is expected to end the client with status 2.
    EXPECT_EQ(other->termination.status, 2);
}

TEST_F(AFXSilentLaunchTest, TheStoreArchiveUnpacksToAnExecutableBundle) {
    std::optional<pf::URL> result;
    pf::Ref<pf::Error> error;
    // `result` and `error` are read as soon as this call returns, so the test relies on the
    // callback having run by then.
    KTUnarchiver::unpackArchiveAtURL(pf::URL::fileURLWithPath(QX_DESKTOP_CLIENT_ARCHIVE),
                                     pf::URL::fileURLWithPath(sandbox.path("Applications"), true), false, nullptr,
                                     [&](const std::optional<pf::URL>& url, const pf::Ref<pf::Error>& e) {
                                         result = url;
                                         error = e;
                                     });
    ASSERT_FALSE(error) << error->description();
    const auto bundle = pf::Bundle::bundleWithPath(sandbox.path("Applications/Quorix.app"));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->bundleIdentifier(), "com.quorix.DesktopClient");
    ASSERT_TRUE(bundle->executablePath());
    struct stat info {};
    ASSERT_EQ(stat(bundle->executablePath()->c_str(), &info), 0);
    // The owner's execute bit must survive unpacking for the run below to start.
    EXPECT_TRUE(info.st_mode & S_IXUSR);
    auto run = pf::Process::run({*bundle->executablePath(), {"-silentLaunch"}});
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->termination.succeeded());
}

}  // namespace
