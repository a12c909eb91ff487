#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Installer/Tests/InstallerTestSupport.h"
#include "Platform/System/Process.h"
#include "Platform/System/SearchPaths.h"
#include "SpecificTools/Environment/AFXEnvironmentDirectories.h"
#include "StoreServer/StoreWebAPI.h"
#include "Toolkit/Helpers/Archives/KTUnarchiver.h"

namespace afx::test {

inline constexpr const char* kVendorArchivePath = "/apps/217/versions/42/Tidewell Vavorav.zip";
inline constexpr const char* kTamperedArchivePath = "/apps/217/tampered/Tidewell Vavorav.zip";
inline constexpr const char* kVendorAppPath = "/api/store/v3/apps/217";
inline constexpr const char* kVendorIconPath = "/apps/217/icon.png";
inline constexpr const char* kCustomerEmail = "tester@quorix.test";
inline constexpr const char* kCustomerPassword = "correct horse & battery=staple+1";

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The whole road against the development store: one store per suite (in this process,
// with its web API, serving the build's store root: the client's archive and the signed
// vendor apps), and per test a sandbox with the store's code-signing anchor among the
// machine's anchors. The real client's silent launch registers its agent, which the
// services' first connection starts; it is adopted by this process and ended after each
// test.
class ServicePhaseTest : public pf::test::SandboxedTest {
protected:
    static void SetUpTestSuite() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/qx-installer-store-XXXXXX";
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        dataFolder_ = new std::string(pattern);
        store::StoreServerOptions options;
        options.rootDirectory = QX_STORE_ROOT;
        options.dataDirectory = *dataFolder_;
        pf::Ref<pf::Error> error;
        server_ = store::StoreServer::start(options, &error).release();
        ASSERT_TRUE(server_) << (error ? error->description() : "");
        api_ = store::StoreWebAPI::install(*server_, {}, &error).release();
        ASSERT_TRUE(api_) << (error ? error->description() : "");
        for (const char* variable : {"QUORIX_DOWNLOAD_HOST", "QUORIX_STORE_HOST"}) ::setenv(variable, server_->baseURL().c_str(), 1);
        ::setenv("QUORIX_CA_FILE", server_->caFile().c_str(), 1);
    }
    static void TearDownTestSuite() {
        if (server_) server_->stop();
        delete api_;
        delete server_;
        api_ = nullptr;
        server_ = nullptr;
        for (const char* variable : {"QUORIX_DOWNLOAD_HOST", "QUORIX_STORE_HOST", "QUORIX_CA_FILE"}) ::unsetenv(variable);
        std::error_code ignored;
        if (dataFolder_) fs::remove_all(*dataFolder_, ignored);
        delete dataFolder_;
        dataFolder_ = nullptr;
    }

    void SetUp() override {
        adoptDetachedProcesses();
        installAnchors(sandbox.systemRoot());
    }
    void TearDown() override {
        endAgentAndReap();
        server_->clearFaults();
        server_->clearRequests();
    }

    // The store's code-signing anchor among the anchors of the machine at `systemRoot`.
    static void installAnchors(const std::string& systemRoot) {
        const std::string anchors = systemRoot + "/etc/quorix/code-signing-anchors.pem";
        fs::create_directories(fs::path(anchors).parent_path());
        fs::copy_file(QX_CODE_SIGNING_ANCHOR, anchors, fs::copy_options::overwrite_existing);
    }

    // The paths the store was asked for, in order.
    static std::vector<std::string> requestedPaths() {
        std::vector<std::string> paths;
        for (const auto& request : server_->requests()) paths.push_back(request.path);
        return paths;
    }
    static std::size_t requestsFor(const std::string& path) {
        std::size_t count = 0;
        for (const auto& request : server_->requests()) count += request.path == path;
        return count;
    }
    // Where the first request for `path` is among the requests; npos when there was none.
    static std::size_t firstRequestFor(const std::string& path) {
        const auto paths = requestedPaths();
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (paths[i] == path) return i;
        }
        return std::string::npos;
    }

    std::string clientBundle() const { return pf::applicationsInstallDirectory() + "/Quorix.app"; }
    std::string vendorBundle() const { return AFXMakeSharedAppsDirectoryURL().path() + "/Tidewell Vavorav.app"; }

    // The client's archive unpacked into the Applications folder, as a copy installed before.
    void placeDesktopClient() {
        const std::string applications = pf::applicationsInstallDirectory();
        fs::create_directories(applications);
        pf::Ref<pf::Error> error;
        KTUnarchiver::unpackArchiveAtURL(pf::URL::fileURLWithPath(QX_DESKTOP_CLIENT_ARCHIVE),
                                         pf::URL::fileURLWithPath(applications, true), false, [](double) {},
                                         [&](const auto&, const pf::Ref<pf::Error>& failure) { error = failure; });
        ASSERT_FALSE(error) << error->description();
        ASSERT_TRUE(fs::exists(clientBundle() + "/Contents/MacOS/Quorix"));
    }

    // Signs the store's customer in through the client's own command line.
    void signInCustomer() {
        ::setenv("QUORIX_PASSWORD", kCustomerPassword, 1);
        pf::ProcessLaunch launch{clientBundle() + "/Contents/MacOS/Quorix", {"--sign-in", kCustomerEmail}};
        launch.standardOutput = pf::ProcessLaunch::Stream::Pipe;
        launch.standardError = pf::ProcessLaunch::Stream::Pipe;
        const auto run = pf::Process::run(launch);
        ::unsetenv("QUORIX_PASSWORD");
        ASSERT_TRUE(run);
        ASSERT_TRUE(run->termination.succeeded()) << run->standardError.stringView();
    }

    // Puts a recording script in place of a bundle's executable: each start appends its
    // program path and arguments (a line each) to `log`, then runs the real program with its
    // output appended to `output`.
    static void recordStarts(const std::string& executable, const std::string& log, const std::string& output) {
        ASSERT_TRUE(fs::exists(executable));
        fs::rename(executable, executable + ".real");
        std::ofstream script(executable);
        script << "#!/bin/sh\n"
               << "printf '%s\\n' \"$0\" \"$@\" >> '" << log << "'\n"
               << "exec \"$0.real\" \"$@\" >> '" << output << "' 2>&1\n";
        script.close();
        fs::permissions(executable, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    }

    static inline store::StoreServer* server_ = nullptr;
    static inline store::StoreWebAPI* api_ = nullptr;
    static inline std::string* dataFolder_ = nullptr;
};

}  // namespace afx::test
