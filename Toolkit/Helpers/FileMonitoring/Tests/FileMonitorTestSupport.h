/*
 * Helpers shared by the file-monitor tests: a throw-away folder that files can be written into,
 * raw writes with chosen open flags, a count of the process's open descriptors, a polling wait,
 * and an observer that logs every callback. The descriptor helpers work in pairs, since a single
 * count is only useful next to another taken later. The observer appends each call under one mutex
 * and wakes every waiter, so a test thread can block in waitFor while the monitor's queue delivers
 * calls. All of its queries take that same lock and read a consistent snapshot of the log.
 */
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Toolkit/Helpers/FileMonitoring/KTFileMonitor.h"
#include "Toolkit/Helpers/FileMonitoring/KTFileObserver.h"

namespace kt::test {

// A temporary folder, removed afterwards.
class Folder {
public:
    Folder() {
        // mkdtemp rewrites the six trailing X's in place, so the pattern has to be a writable
        // array and not a string literal; canonical then resolves any symbolic links in the
        // created path.
        char pattern[] = "/tmp/kt-file-monitor-XXXXXX";
        path_ = std::filesystem::canonical(::mkdtemp(pattern));
    }
    ~Folder() {
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(const std::string& relative, const std::string& contents) const {
        // `relative` may contain folders, for example "a/b.txt", and create_directories makes
        // path_/a first; O_TRUNC replaces the contents of a file that already exists.
        const std::filesystem::path item = path_ / relative;
        std::filesystem::create_directories(item.parent_path());
        const int fd = ::open(item.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
        // EXPECT and not ASSERT, because ASSERT macros can only return from functions returning
        // void, and this one returns the path.
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
        ::close(fd);
        return item;
    }

private:
    std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path& path, const std::string& text, int flags) {
    // `flags` is OR-ed onto O_WRONLY, for example O_APPEND to extend or O_TRUNC to rewrite;
    // without O_CREAT from the caller the file must already exist. A failed ASSERT here returns
    // only from this helper, not from the calling test.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

inline int openDescriptorCount() {
    // The count includes "." and "..", and also the descriptor that opendir itself holds, so it is
    // only meaningful when compared with another call; it is 0 when /proc is absent.
    int count = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (::readdir(folder)) ++count;
        ::closedir(folder);
    }
    return count;
}

// Polls until `condition` holds; false after a generous time-out (hang detection only).
inline bool eventually(const std::function<bool()>& condition) {
    // Polls every 5 ms against a 30-second deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The descriptors open once the process-wide watching machinery exists (a monitor made
// and dropped) and what earlier tests released asynchronously is gone: the count is the
// same twice in a row.
inline int settledDescriptorCount() {
    (void)KTFileMonitor::makeWithURL(pf::URL::fileURLWithPath("/tmp"));
    // Up to 200 rounds of 20 ms, about 4 seconds: the loop stops at the first two equal
    // consecutive readings, and otherwise returns the last reading taken.
    int count = openDescriptorCount();
    for (int tries = 0; tries < 200; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int again = openDescriptorCount();
        if (again == count) break;
        count = again;
    }
    return count;
}

// Records every observer call, for tests that wait for them.
class RecordingObserver : public KTFileObserver {
public:
    // `from` and `to` are filled only for delete, where `from` holds the old path, and for move;
    // `flags` is nonzero only for change.
    struct Call {
        std::string name;
        pf::URL url;
        pf::URL from;
        pf::URL to;
        unsigned long flags = 0;
    };

    void didChangeWithFlags(unsigned long flags, const pf::URL& url) override { record({"change", url, {}, {}, flags}); }
    void didDeleteFileAtURL(const pf::URL& url, const pf::URL& old) override { record({"delete", url, old, {}, 0}); }
    void didWriteToFileAtURL(const pf::URL& url) override { record({"write", url, {}, {}, 0}); }
    void didExtendFileAtURL(const pf::URL& url) override { record({"extend", url, {}, {}, 0}); }
    void didChangeAttributesOfFileAtURL(const pf::URL& url) override { record({"attributes", url, {}, {}, 0}); }
    void didChangeLinkCountOfFileAtURL(const pf::URL& url) override { record({"link", url, {}, {}, 0}); }
    void didRevokeFileAtURL(const pf::URL& url) override { record({"revoke", url, {}, {}, 0}); }
    void didMoveFileAtURL(const pf::URL& url, const pf::URL& from, const pf::URL& to) override {
        record({"move", url, from, to, 0});
    }
    void didInvalidateObservationOfFileAtURL(const pf::URL& url) override { record({"invalidate", url, {}, {}, 0}); }

    // The first call of that name, waiting for it (generously: hang detection only).
    std::optional<Call> waitFor(const std::string& name) {
        // The predicate rescans the whole log on every wake, so a call recorded before waitFor
        // began is still found; after 30 seconds without a match it returns nullopt.
        std::unique_lock lock(mutex_);
        std::optional<Call> found;
        changed_.wait_for(lock, std::chrono::seconds(30), [&] {
            for (const Call& call : calls_) {
                if (call.name == name) {
                    found = call;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::size_t count(const std::string& name) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const Call& call : calls_) n += call.name == name;
        return n;
    }
    // An absent name gives calls_.size(), so comparing two indexes ranks a missing call after
    // every recorded one.
    std::size_t indexOf(const std::string& name) const {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < calls_.size(); ++i) {
            if (calls_[i].name == name) return i;
        }
        return calls_.size();
    }
    // Only change calls carry flags, so this is the union of the flags of every change call so
    // far.
    unsigned long allFlags() const {
        std::lock_guard lock(mutex_);
        unsigned long flags = 0;
        for (const Call& call : calls_) flags |= call.flags;
        return flags;
    }
    // Returns a copy taken under the lock, so it can be iterated while callbacks keep arriving.
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void record(Call call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        // notify_all wakes every waitFor, and each one rechecks its own name.
        changed_.notify_all();
    }

    // mutable so that the const queries can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
};

}  // namespace kt::test
