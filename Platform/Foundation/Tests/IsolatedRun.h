#pragma once

// Test support: runs hostile-input work in a child process, so that its memory can be
// measured and a hang cannot stall the test run. Tests only.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace pf::testing {

struct IsolatedOutcome {
    bool finished = false;  // false: still running when the guard ran out, and killed
    int result = -1;        // what the work returned
    long peakGrowthKiB = 0;  // how far the child's resident memory rose above its start
};

inline long statusFieldKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    }
    return 0;
}

// Forks, runs `work` in the child and waits for it at most `guard` (a generous hang
// guard, not a speed check). The child resets its peak resident size first and reports
// the growth of that peak. Call from the test's own thread; the child leaves by _exit.
inline IsolatedOutcome runIsolated(const std::function<int()>& work,
                                   std::chrono::seconds guard = std::chrono::seconds(120)) {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) return {};
    std::fflush(nullptr);  // output waiting in a buffer must not be written twice
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", refs);  // resets the peak resident size to the current one
            std::fclose(refs);
        }
        const long before = statusFieldKiB("VmRSS:");
        const int result = work();
        const long report[2] = {result, statusFieldKiB("VmHWM:") - before};
        [[maybe_unused]] ssize_t written = ::write(channel[1], report, sizeof report);
        ::_exit(0);
    }
    ::close(channel[1]);
    IsolatedOutcome outcome;
    long report[2] = {};
    pollfd readable{channel[0], POLLIN, 0};
    if (child > 0 && ::poll(&readable, 1, static_cast<int>(guard.count() * 1000)) == 1 &&
        ::read(channel[0], report, sizeof report) == static_cast<ssize_t>(sizeof report)) {
        outcome = {true, static_cast<int>(report[0]), report[1]};
    }
    ::close(channel[0]);
    if (child > 0) {
        if (!outcome.finished) ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return outcome;
}

inline std::size_t openDescriptorCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

}  // namespace pf::testing
