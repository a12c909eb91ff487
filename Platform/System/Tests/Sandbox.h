#pragma once

#include <gtest/gtest.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "Platform/Foundation/Value.h"

namespace pf {
// Readable failure messages for values and data.
inline void PrintTo(const Value& value, std::ostream* out) { *out << value.description(); }
inline void PrintTo(const Data& data, std::ostream* out) { *out << data.description(); }
}  // namespace pf

namespace pf::test {

// A private tree for one test: HOME, the XDG folders, TMPDIR, QUORIX_SYSTEM_ROOT and
// QUORIX_MACHINE_ROOT all point into a fresh temporary folder while the sandbox lives, so
// nothing the code under test does can reach the real ones; the locale variables and the
// session bus's address are cleared (the sandbox's runtime folder has no bus either). The tree is
// removed afterwards (immutable flags that a test left behind are cleared first).
class Sandbox {
public:
    Sandbox() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/qx-test-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = std::filesystem::canonical(pattern);
        for (const auto& [variable, folder] : kFolders) {
            const std::filesystem::path path = root_ / folder;
            std::filesystem::create_directories(path);
            saved_[variable] = previous(variable);
            setenv(variable, path.c_str(), 1);
        }
        for (const char* variable : kCleared) {
            saved_[variable] = previous(variable);
            unsetenv(variable);
        }
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    ~Sandbox() {
        for (const auto& [variable, value] : saved_) {
            if (value) setenv(variable.c_str(), value->c_str(), 1);
            else unsetenv(variable.c_str());
        }
        std::error_code ignored;
        for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (!it->is_symlink()) clearImmutable(it->path());
        }
        std::filesystem::remove_all(root_, ignored);
    }

    const std::filesystem::path& root() const { return root_; }
    std::string path(const std::string& relative) const { return (root_ / relative).string(); }
    std::string home() const { return path("home"); }
    std::string tmp() const { return path("tmp"); }
    std::string systemRoot() const { return path("root"); }

private:
    static std::optional<std::string> previous(const char* variable) {
        const char* value = std::getenv(variable);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void clearImmutable(const std::filesystem::path& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }

    static constexpr std::pair<const char*, const char*> kFolders[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_STATE_HOME", "home/.local/state"},
        {"XDG_RUNTIME_DIR", "run"},
        {"TMPDIR", "tmp"},
        {"QUORIX_SYSTEM_ROOT", "root"},
        {"QUORIX_MACHINE_ROOT", "machine"},
    };
    static constexpr const char* kCleared[] = {"XDG_DESKTOP_DIR", "XDG_DOCUMENTS_DIR", "XDG_DOWNLOAD_DIR",
                                               "QUORIX_RUNTIME_DIR", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG",
                                               "DBUS_SESSION_BUS_ADDRESS"};

    std::filesystem::path root_;
    std::map<std::string, std::optional<std::string>> saved_;
};

// A test fixture with a sandbox.
class SandboxedTest : public ::testing::Test {
protected:
    Sandbox sandbox;
};

}  // namespace pf::test
