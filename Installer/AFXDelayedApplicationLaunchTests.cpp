/*
 * Tests the delayed launch on real bundles in a sandbox. A bundle whose folder name holds shell
 * metacharacters and a line break must start its program only after the delay, with the path
 * passed as one word. Bundles that are missing, empty or not executable must fail with an error in
 * the launch domain and start nothing. Both tests check that no descriptor is left open.
 */
#include "Installer/AFXDelayedApplicationLaunch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "Installer/AFXInstallationManager.h"
#include "Installer/Tests/InstallerTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Counts this process's open descriptors through /proc; comparing the count before and after a
// call reveals a leaked pipe or /dev/null descriptor.
std::size_t openDescriptors() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// A missing file reads as an empty string, so polling before the program has run simply finds no
// line.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class AFXDelayedApplicationLaunchTest : public pf::test::SandboxedTest {
protected:
    void SetUp() override { afx::test::adoptDetachedProcesses(); }
    void TearDown() override { afx::test::endAgentAndReap(); }

    // A bundle whose program writes its path and arguments, a line each, to `log`.
    static void makeBundle(const std::string& bundle, const std::string& log, fs::perms programPermissions = fs::perms::owner_all) {
        fs::create_directories(bundle + "/Contents/MacOS");
        std::ofstream(bundle + "/Contents/Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
               "<key>CFBundleExecutable</key><string>run</string>\n"
               "<key>CFBundleIdentifier</key><string>com.example.odd</string>\n</dict>\n</plist>\n";
        // The script prints $0 and each argument on its own line, so a path split by a shell would
        // show up as several lines.
        std::ofstream(bundle + "/Contents/MacOS/run") << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << log << "'\n";
        fs::permissions(bundle + "/Contents/MacOS/run", programPermissions);
    }
};

TEST_F(AFXDelayedApplicationLaunchTest, TheProgramStartsAfterTheDelayWithThePathAsOneWordWhateverItHolds) {
    const std::string log = sandbox.path("started.log");
    const std::string folder = sandbox.path("it's \"odd\" $HOME `touch gotcha` ; \\ & |\nnext line");
    const std::string bundle = folder + "/Odd App.app";
    makeBundle(bundle, log);
    const std::size_t descriptors = openDescriptors();

    pf::Ref<pf::Error> error;
    const auto pid = AFXOpenApplicationAfterDelay(bundle, AFXInstallationManager::kAppLaunchDelay, &error);
    ASSERT_TRUE(pid) << error->description();
    EXPECT_GT(*pid, 0);
    EXPECT_FALSE(fs::exists(log)) << "started before the delay";
    EXPECT_EQ(openDescriptors(), descriptors);

    afx::test::Waiter waiter;
    ASSERT_TRUE(waiter.waitFor([&] { return readFile(log).find('\n') != std::string::npos; }, 60s));
    // A single line equal to the program path proves argv held that path alone and intact, and the
    // absent gotcha files prove the backticks were never run.
    EXPECT_EQ(readFile(log), bundle + "/Contents/MacOS/run\n");
    EXPECT_FALSE(fs::exists(sandbox.path("gotcha")));
    EXPECT_FALSE(fs::exists(sandbox.home() + "/gotcha"));
}

TEST_F(AFXDelayedApplicationLaunchTest, WhatCannotBeStartedIsAnErrorAndStartsNothing) {
    const std::string log = sandbox.path("started.log");
    makeBundle(sandbox.path("NotExecutable.app"), log, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(sandbox.path("Empty.app"));
    const std::size_t descriptors = openDescriptors();
    // A missing path, a folder without Info.plist and a program without execute permission each
    // fail before any fork.
    for (const std::string& bundle : {sandbox.path("Missing.app"), sandbox.path("Empty.app"), sandbox.path("NotExecutable.app")}) {
        pf::Ref<pf::Error> error;
        EXPECT_FALSE(AFXOpenApplicationAfterDelay(bundle, 0ms, &error)) << bundle;
        ASSERT_TRUE(error) << bundle;
        EXPECT_EQ(error->domain(), AFXDelayedApplicationLaunchErrorDomain);
    }
    EXPECT_EQ(openDescriptors(), descriptors);
    // With a zero delay, any child that had been started would have written the log within this
    // pause.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(fs::exists(log));
}

}  // namespace
