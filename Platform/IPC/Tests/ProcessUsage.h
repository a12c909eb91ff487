#pragma once

// What another process holds now, read from /proc: resident memory, threads, descriptors.
// The tests that flood a service measure it with this.

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace pf::test {

struct ProcessUsage {
    long residentKiB = -1;
    long threads = -1;
    long descriptors = -1;

    static ProcessUsage of(pid_t pid) {
        ProcessUsage usage;
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0)
                usage.residentKiB = std::atol(line.c_str() + 6);
            if (line.rfind("Threads:", 0) == 0)
                usage.threads = std::atol(line.c_str() + 8);
        }
        std::error_code error;
        long count = 0;
        for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error),
             end;
             !error && it != end; it.increment(error)) {
            ++count;
        }
        if (!error)
            usage.descriptors = count;
        return usage;
    }
};

// Resident memory is not measured under ThreadSanitizer: its shadow memory multiplies it.
inline constexpr bool kResidentMemoryIsMeaningful =
#if defined(__SANITIZE_THREAD__)
    false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    false;
#else
    true;
#endif
#else
    true;
#endif

// Starts children (until destroyed) with AddressSanitizer returning freed memory at once, so
// their resident memory shows what they hold rather than what the sanitizer keeps quarantined.
class ChildrenFreeAtOnce {
public:
    ChildrenFreeAtOnce() {
        const char* options = std::getenv("ASAN_OPTIONS");
        if (options)
            saved_ = options;
        had_ = options != nullptr;
        ::setenv("ASAN_OPTIONS",
                 (saved_ + (saved_.empty() ? "" : ":") + "quarantine_size_mb=0").c_str(), 1);
    }
    ~ChildrenFreeAtOnce() {
        if (had_)
            ::setenv("ASAN_OPTIONS", saved_.c_str(), 1);
        else
            ::unsetenv("ASAN_OPTIONS");
    }
    ChildrenFreeAtOnce(const ChildrenFreeAtOnce&) = delete;
    ChildrenFreeAtOnce& operator=(const ChildrenFreeAtOnce&) = delete;

private:
    std::string saved_;
    bool had_ = false;
};

}  // namespace pf::test
