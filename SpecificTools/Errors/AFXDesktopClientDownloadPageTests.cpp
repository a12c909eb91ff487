#include "SpecificTools/Errors/AFXDesktopClientDownloadPage.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "Platform/System/Tests/Sandbox.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "SpecificTools/Errors/AFXStoreRedirectURLs.h"
#include "Toolkit/Helpers/ErrorRecovery/KTErrorRecovery.h"

namespace {

// The sandbox's PATH holds an xdg-open of ours that writes the URL it was given to a file,
// so what the user's browser would have been asked to open can be read back.
class AFXDesktopClientDownloadPageTest : public pf::test::SandboxedTest {
protected:
    void SetUp() override {
        const std::string bin = sandbox.path("bin");
        std::filesystem::create_directories(bin);
        opened = sandbox.path("opened");
        {
            std::ofstream script(bin + "/xdg-open");
            script << "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" << opened << ".part' && mv '" << opened << ".part' '"
                   << opened << "'\n";
        }
        ::chmod((bin + "/xdg-open").c_str(), 0755);
        savedPath = std::getenv("PATH") ? std::optional<std::string>(std::getenv("PATH")) : std::nullopt;
        ::setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
        ::setenv("QUORIX_DOWNLOAD_HOST", "https://store.test:9443/", 1);
    }
    void TearDown() override {
        if (savedPath) ::setenv("PATH", savedPath->c_str(), 1);
        ::unsetenv("QUORIX_DOWNLOAD_HOST");
    }

    // The URL the opener received, once it has run; nullopt if it never did.
    std::optional<std::string> openedURL(std::chrono::seconds patience = std::chrono::seconds(30)) const {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!std::filesystem::exists(opened)) {
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream in(opened);
        std::string line;
        std::getline(in, line);
        return line;
    }

    std::string opened;
    std::optional<std::string> savedPath;
};

// The store's redirect page, with the program's context in its query.
std::string downloadPage() {
    return afx_customerURLOnDownloadQuorix().absoluteString();
}

TEST_F(AFXDesktopClientDownloadPageTest, ThePageIsOnTheStoreHostAndOpensInTheBrowser) {
    EXPECT_TRUE(downloadPage().starts_with(
        "https://store.test:9443/download-desktop-client?product=Quorix&os="))
        << downloadPage();
    ASSERT_TRUE(afx_openDesktopClientDownloadPage());
    EXPECT_EQ(openedURL(), downloadPage());
}

TEST_F(AFXDesktopClientDownloadPageTest, WithoutAnOpenerNothingStarts) {
    ::setenv("PATH", sandbox.path("nothing-here").c_str(), 1);
    EXPECT_FALSE(afx_openDesktopClientDownloadPage());
}

TEST_F(AFXDesktopClientDownloadPageTest, DesktopClientErrorsOfferTheDownloadPage) {
    for (auto make : {afx_missingDesktopClient, afx_corruptedDesktopClient, afx_oldDesktopClient}) {
        std::filesystem::remove(opened);
        // The second option does nothing.
        EXPECT_FALSE(kt_recoverWithIndexOfOption(make(), 1));
        EXPECT_EQ(openedURL(std::chrono::seconds(0)), std::nullopt);
        // The first opens the page; no further error follows.
        EXPECT_FALSE(kt_recoverWithIndexOfOption(make(), 0));
        EXPECT_EQ(openedURL(), downloadPage());
    }
}

// Runs `work` in a forked child (which keeps this sandbox) and returns its exit status, or
// -1 if it did not exit normally within a generous hang guard.
int exitStatusOfChildRunning(const std::function<void()>& work) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        work();
        ::_exit(99);  // the work was expected to end the program itself
    }
    if (child < 0) return -1;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(AFXDesktopClientDownloadPageTest, TheSystemIntegrityErrorEndsTheProgramEitherWay) {
    const pf::Ref<pf::Error> error = afx_makeSystemIntegrityViolatedOnAction("launch", nullptr);
    EXPECT_EQ(exitStatusOfChildRunning([&] { kt_recoverWithIndexOfOption(error, 1); }), 0);  // "Quit"
    EXPECT_EQ(openedURL(std::chrono::seconds(0)), std::nullopt);
    EXPECT_EQ(exitStatusOfChildRunning([&] { kt_recoverWithIndexOfOption(error, 0); }), 0);  // "Learn More…"
    EXPECT_EQ(openedURL(), downloadPage());
}

}  // namespace
