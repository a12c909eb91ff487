#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/IPC/LaunchAgentRegistration.h"
#include "Platform/IPC/OnDemandServiceLauncher.h"
#include "Platform/Security/CodeSigner.h"
#include "Platform/Security/SigningIdentity.h"
#include "Platform/System/Tests/Sandbox.h"
#include "StoreServer/StoreServer.h"

namespace afx::test {

namespace fs = std::filesystem;

inline constexpr const char* kArchivePath = "/com.quorix.DesktopClient/Quorix.zip";
inline constexpr const char* kAgentLabel = "com.quorix.DesktopClient.QuorixAgent";

// The desktop client's agent of the sandbox, when one runs.
inline std::optional<pid_t> runningAgent() {
    const auto registration = pf::LaunchAgentRegistration::registered(kAgentLabel);
    return registration ? pf::OnDemandServiceLauncher::runningAgentProcess(*registration) : std::nullopt;
}

// Makes this process the adopter of what it starts detached (the agent, opened apps), so
// that a test can end and reap them.
inline void adoptDetachedProcesses() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

// Ends the sandbox's agent and reaps every adopted process that has ended.
inline void endAgentAndReap() {
    if (const auto pid = runningAgent()) {
        ::kill(*pid, SIGKILL);
        ::waitpid(*pid, nullptr, 0);
    }
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Waits on a condition that other threads make true, with a generous bound so that a
// broken run fails instead of hanging.
class Waiter {
public:
    // The predicate may also watch state that changes without change(): it is checked
    // again every few milliseconds.
    template <class Predicate>
    bool waitFor(Predicate predicate, std::chrono::seconds bound = std::chrono::seconds(120)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        std::unique_lock lock(mutex_);
        while (!predicate()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            condition_.wait_for(lock, std::chrono::milliseconds(5));
        }
        return true;
    }
    // Notifies under the lock: a waiter that sees the change may return and destroy this
    // object, which must not happen while notify_all is still inside the condition.
    template <class Change>
    void change(Change change) {
        std::lock_guard lock(mutex_);
        change();
        condition_.notify_all();
    }
    std::recursive_mutex& mutex() { return mutex_; }

private:
    // Recursive: predicates read the recorded state through the same lock.
    std::recursive_mutex mutex_;
    std::condition_variable_any condition_;
};

struct ZipItem {
    std::string name;
    std::string content;
    unsigned mode = 0644;
    bool folder = false;
};

inline void writeZip(const std::string& path, const std::vector<ZipItem>& items) {
    fs::create_directories(fs::path(path).parent_path());
    struct archive* zip = archive_write_new();
    archive_write_set_format_zip(zip);
    ASSERT_EQ(archive_write_open_filename(zip, path.c_str()), ARCHIVE_OK);
    for (const ZipItem& item : items) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        archive_entry_set_filetype(entry, item.folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, item.folder ? 0755 : item.mode);
        if (!item.folder) archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        archive_write_header(zip, entry);
        if (!item.content.empty()) archive_write_data(zip, item.content.data(), item.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(zip);
    archive_write_free(zip);
}

// `items` with "Quorix.app" signed by the build's developer identity, as the store's client
// is: the items are written below `workFolder`, the bundle signed there, and every file of
// the result read back (empty when the signing failed).
inline std::vector<ZipItem> signedItems(const std::vector<ZipItem>& items, const std::string& workFolder) {
    fs::remove_all(workFolder);
    for (const ZipItem& item : items) {
        const fs::path file = fs::path(workFolder) / item.name;
        if (item.folder) {
            fs::create_directories(file);
            continue;
        }
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << item.content;
        fs::permissions(file, static_cast<fs::perms>(item.mode));
    }
    pf::Ref<pf::Error> error;
    const auto identity = pf::SigningIdentity::readFromFile(QX_CODE_SIGNING_IDENTITY, &error);
    EXPECT_TRUE(identity) << error->description();
    if (!identity) return {};
    const bool signedBundle = pf::CodeSigner::signBundle(workFolder + "/Quorix.app", *identity, {}, &error);
    EXPECT_TRUE(signedBundle) << error->description();
    if (!signedBundle) return {};
    std::vector<ZipItem> result;
    for (const auto& entry : fs::recursive_directory_iterator(workFolder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        result.push_back({fs::relative(entry.path(), workFolder).string(), std::string(std::istreambuf_iterator<char>(in), {}),
                          static_cast<unsigned>(fs::status(entry.path()).permissions() & fs::perms::mask)});
    }
    return result;
}

inline void writeSignedZip(const std::string& path, const std::vector<ZipItem>& items, const std::string& workFolder) {
    writeZip(path, signedItems(items, workFolder));
}

// A desktop client whose executable is a shell script: it records each start in a file
// beside the bundle's folder and may take its time.
inline std::vector<ZipItem> scriptedClient(const std::string& script) {
    return {
        {"Quorix.app/Contents/Info.plist",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "<key>CFBundleExecutable</key><string>Quorix</string>\n"
         "<key>CFBundleIdentifier</key><string>com.quorix.DesktopClient</string>\n"
         "<key>CFBundleName</key><string>Quorix</string>\n</dict>\n</plist>\n"},
        {"Quorix.app/Contents/MacOS/Quorix", "#!/bin/sh\n" + script + "\n", 0755},
    };
}

// A sandbox with the development store serving a store root of its own, and the
// download host and CA pointed at it.
class StoreTest : public pf::test::SandboxedTest {
protected:
    void SetUp() override {
        storeRoot = sandbox.path("store-root");
        fs::create_directories(storeRoot + "/com.quorix.DesktopClient");
        fs::copy_file(QX_DESKTOP_CLIENT_ARCHIVE, archiveFile());
        store::StoreServerOptions options;
        options.rootDirectory = storeRoot;
        options.dataDirectory = sandbox.path("store-data");
        pf::Ref<pf::Error> error;
        server = store::StoreServer::start(options, &error);
        ASSERT_TRUE(server) << (error ? error->description() : "");
        setVariable("QUORIX_DOWNLOAD_HOST", server->baseURL());
        // The agent a real client's service phase starts asks this store too, never another.
        setVariable("QUORIX_STORE_HOST", server->baseURL());
        setVariable("QUORIX_CA_FILE", server->caFile());
        // The machine trusts the build's code-signing authority, as the installer bundle does.
        const std::string anchors = sandbox.systemRoot() + "/etc/quorix/code-signing-anchors.pem";
        fs::create_directories(fs::path(anchors).parent_path());
        fs::copy_file(QX_CODE_SIGNING_ANCHOR, anchors, fs::copy_options::overwrite_existing);
        adoptDetachedProcesses();
    }
    void TearDown() override {
        endAgentAndReap();
        if (server) server->stop();
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

    void setVariable(const std::string& name, const std::string& value) {
        if (!saved_.count(name)) {
            const char* previous = getenv(name.c_str());
            saved_[name] = previous ? std::optional<std::string>(previous) : std::nullopt;
        }
        setenv(name.c_str(), value.c_str(), 1);
    }

    std::string archiveFile() const { return storeRoot + kArchivePath; }
    std::string applications() const { return sandbox.path("home/Applications"); }
    std::size_t archiveRequests() const {
        std::size_t count = 0;
        for (const auto& request : server->requests()) count += request.path == kArchivePath;
        return count;
    }

    std::string storeRoot;
    std::unique_ptr<store::StoreServer> server;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace afx::test
