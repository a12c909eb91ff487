/*
 * Exercises Workspace end to end in a sandbox, mostly with bundles whose executable is a recorder
 * script writing its arguments to a record file. Each such test waits for that file to see exactly
 * what the launched process received. Some tests point PATH at a chosen folder to control whether
 * xdg-open can be found. Others check that each failure maps to its error code without leaking
 * descriptors or starting anything, or start a real program to see it listed among running
 * applications.
 */
#include "Platform/Registry/Workspace.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "Platform/Registry/Tests/TestBundle.h"
#include "Platform/System/Tests/Sandbox.h"

namespace pf::test {
namespace {

namespace fs = std::filesystem;

std::size_t openDescriptorCount() {
    // Counts the entries of /proc/self/fd; the iterator's own descriptor is included in both
    // counts, so comparing them still works.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

bool processExists(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

// Ends a detached process (not our child, so it cannot be waited for) and waits until it
// is gone from /proc (or a zombie of its reaper: its exe link is then unreadable).
void endProcess(pid_t pid) {
    ::kill(pid, SIGKILL);
    // Up to 2000 rounds of 10 ms, about 20 seconds; a zombie keeps its /proc entry but its exe
    // link reads empty, which also ends the wait.
    for (int i = 0; i < 2000 && processExists(pid); ++i) {
        std::error_code ignored;
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored).empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

class WorkspaceTest : public SandboxedTest {
protected:
    void SetUp() override {
        Ref<Error> error;
        // Each test gets a fresh registry; workspace is an optional because Workspace has no
        // default constructor and must be bound to the registry after it is opened.
        registry = ApplicationRegistry::open(&error);
        ASSERT_TRUE(registry) << error->description();
        workspace.emplace(*registry);
    }
    fs::path record() const { return sandbox.root() / "record"; }
    // The bundle is only written, not registered; tests that need the registry register it
    // themselves.
    std::string recorder(const std::string& relative, TestBundleInfo info) {
        const fs::path path = sandbox.root() / relative;
        makeRecorderBundle(path, info, record());
        return path.string();
    }

    std::unique_ptr<ApplicationRegistry> registry;
    std::optional<Workspace> workspace;
};

TEST_F(WorkspaceTest, ArgumentsReachTheApplicationWordForWord) {
    const std::string app = recorder("a/Recorder.app", {.identifier = "com.example.Recorder"});
    // Shell metacharacters, a glob and an empty string must arrive unchanged, showing no shell
    // splits or expands them; printf writes one line per argument, so the empty one is an empty
    // line.
    const std::vector<std::string> arguments = {"two words", "$HOME", "; rm -rf /", "'quoted'", "*", ""};
    Ref<Error> error;
    const auto pid = workspace->openApplication(app, arguments, &error);
    ASSERT_TRUE(pid) << error->description();
    EXPECT_GT(*pid, 0);
    std::string expected;
    for (const auto& argument : arguments) expected += argument + "\n";
    EXPECT_EQ(waitForFile(record()), expected);
}

TEST_F(WorkspaceTest, ABundleIdentifierOpensItsFirstCopy) {
    // Not registered; the test expects the lookup to find the copy through its place under
    // home/Applications.
    recorder("home/Applications/Found.app", {.identifier = "com.example.Found"});
    const auto pid = workspace->openApplicationWithBundleIdentifier("com.example.Found", {"-flag"});
    ASSERT_TRUE(pid);
    EXPECT_EQ(waitForFile(record()), "-flag\n");

    Ref<Error> error;
    EXPECT_FALSE(workspace->openApplicationWithBundleIdentifier("com.example.Missing", {}, &error));
    EXPECT_TRUE(error->is(Workspace::kErrorDomain, Workspace::ApplicationNotFound));
}

TEST_F(WorkspaceTest, ACustomSchemeURLGoesToItsRegisteredHandler) {
    const std::string handler = recorder("a/Handler.app", {.identifier = "com.example.Handler", .urlSchemes = {"qxtest"}});
    ASSERT_TRUE(registry->registerApplication(handler));
    // A mixed-case scheme and a $(...) in the query: the handler registered for "qxtest" must get
    // the URL byte for byte, and nothing may run the substitution.
    const std::string url = "QxTest://open/item?id=1&x=$(touch /tmp/never)";
    Ref<Error> error;
    const auto pid = workspace->openURL(url, &error);
    ASSERT_TRUE(pid) << error->description();
    EXPECT_EQ(waitForFile(record()), url + "\n");
}

TEST_F(WorkspaceTest, AURLWithAGivenApplicationIsItsArgument) {
    const std::string app = recorder("a/Viewer.app", {.identifier = "com.example.Viewer"});
    ASSERT_TRUE(workspace->openURLWithApplication("https://example.com/a b", app));
    // A space in the URL is accepted, since only empty URLs and control characters are refused.
    EXPECT_EQ(waitForFile(record()), "https://example.com/a b\n");
}

// Points PATH at one folder while it lives.
class ScopedPath {
public:
    // An unset PATH is saved as empty, so the destructor leaves PATH set to "", which
    // findProgramInPath treats like an unset one.
    explicit ScopedPath(const std::string& folder) : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        setenv("PATH", folder.c_str(), 1);
    }
    ~ScopedPath() { setenv("PATH", saved_.c_str(), 1); }

private:
    std::string saved_;
};

TEST_F(WorkspaceTest, WebURLsGoToXdgOpenWhenItIsThere) {
    const fs::path bin = sandbox.root() / "bin";
    // The fake xdg-open is the recorder script, so the test sees exactly the arguments it was
    // given.
    writeTextFile(bin / "xdg-open", recorderScript(record()), 0755);
    {
        ScopedPath path(bin.string());
        const auto pid = workspace->openURL("https://example.com/?q=a b");
        ASSERT_TRUE(pid);
        EXPECT_EQ(waitForFile(record()), "https://example.com/?q=a b\n");
    }
    // The "empty" folder is never created, so no xdg-open can be found and the web URL has no
    // handler.
    ScopedPath empty((sandbox.root() / "empty").string());
    Ref<Error> error;
    EXPECT_FALSE(workspace->openURL("https://example.com/", &error));
    EXPECT_TRUE(error->is(Workspace::kErrorDomain, Workspace::NoApplicationForURL)) << error->description();
}

TEST_F(WorkspaceTest, ARegisteredHandlerOfAWebSchemeComesBeforeXdgOpen) {
    const std::string handler = recorder("a/Browser.app", {.identifier = "com.example.Browser", .urlSchemes = {"https"}});
    ASSERT_TRUE(registry->registerApplication(handler));
    // With xdg-open unreachable, success can only come from the registered https handler.
    ScopedPath empty((sandbox.root() / "empty").string());
    ASSERT_TRUE(workspace->openURL("HTTPS://example.com/"));
    EXPECT_EQ(waitForFile(record()), "HTTPS://example.com/\n");
}

TEST_F(WorkspaceTest, WhatCannotBeOpenedIsAnErrorNamingTheReason) {
    const std::string app = recorder("a/Viewer.app", {.identifier = "com.example.Viewer"});
    const std::string broken = recorder("a/Broken.app", {.identifier = "com.example.Broken"});
    // Owner read only: the bundle is found, but its script cannot be executed, so launching fails.
    fs::permissions(broken + "/Contents/MacOS/Recorder", fs::perms::owner_read);
    const struct {
        std::function<std::optional<pid_t>(Ref<Error>*)> open;
        int code;
    } cases[] = {
        {[&](Ref<Error>* e) { return workspace->openURL("unknownscheme:x", e); }, Workspace::NoApplicationForURL},
        {[&](Ref<Error>* e) { return workspace->openURL("no scheme here", e); }, Workspace::InvalidURL},
        {[&](Ref<Error>* e) { return workspace->openURL("qx:line\nbreak", e); }, Workspace::InvalidURL},
        {[&](Ref<Error>* e) { return workspace->openURLWithApplication("", app, e); }, Workspace::InvalidURL},
        {[&](Ref<Error>* e) { return workspace->openApplication(sandbox.path("none.app"), {}, e); },
         Workspace::ApplicationNotFound},
        {[&](Ref<Error>* e) { return workspace->openApplication(broken, {}, e); }, Workspace::LaunchFailed},
    };
    // The descriptor counts before and after the failing cases must match, so a failed open leaves
    // nothing open.
    const auto descriptors = openDescriptorCount();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Ref<Error> error;
        EXPECT_FALSE(cases[i].open(&error)) << i;
        ASSERT_TRUE(error) << i;
        EXPECT_TRUE(error->is(Workspace::kErrorDomain, cases[i].code)) << i << ": " << error->description();
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
    // No case may have started the recorder script.
    EXPECT_FALSE(fs::exists(record()));
}

TEST_F(WorkspaceTest, RunningApplicationsAreFoundByTheirExecutable) {
    // A real program (not a script, whose process would be the shell) inside a bundle.
    const fs::path bundle = sandbox.root() / "home/Applications/Sleeper.app";
    writeBundleInfo(bundle, {.identifier = "com.example.Sleeper", .executable = "Sleeper"});
    fs::create_directories(bundle / "Contents/MacOS");
    // A copied binary makes the bundle's own path what /proc/<pid>/exe shows.
    fs::copy_file("/bin/sleep", bundle / "Contents/MacOS/Sleeper");

    const auto pid = workspace->openApplication(bundle.string(), {"60"});
    ASSERT_TRUE(pid);
    bool listed = false;
    // Polls up to 2000 times, 10 ms apart, until the new process shows up in the scan.
    for (int i = 0; i < 2000 && !listed; ++i) {
        for (const auto& running : workspace->runningApplications()) {
            if (running.processIdentifier != *pid) continue;
            listed = true;
            EXPECT_EQ(running.application.bundleIdentifier, "com.example.Sleeper");
            EXPECT_EQ(running.executablePath, (bundle / "Contents/MacOS/Sleeper").string());
        }
        if (!listed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(listed);
    // The process is killed and waited for before the list is checked for its absence.
    endProcess(*pid);
    for (const auto& running : workspace->runningApplications()) EXPECT_NE(running.processIdentifier, *pid);
}

}  // namespace
}  // namespace pf::test
