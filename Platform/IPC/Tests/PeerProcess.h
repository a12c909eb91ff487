#pragma once

// Runs a test program as a real child process — by default the IPC peer program
// (Tests/IpcPeer.cpp) — and talks to it through its standard output, one line at a time.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/System/Process.h"

namespace pf::test {

class PeerProcess {
public:
#ifdef QX_IPC_PEER
    explicit PeerProcess(std::vector<std::string> arguments) : PeerProcess(QX_IPC_PEER, std::move(arguments)) {}
#endif
    PeerProcess(std::string executable, std::vector<std::string> arguments) {
        ProcessLaunch launch;
        launch.executable = std::move(executable);
        launch.arguments = std::move(arguments);
        launch.standardOutput = ProcessLaunch::Stream::Pipe;
        Ref<Error> error;
        process_ = Process::launch(launch, &error);
        if (!process_) ADD_FAILURE() << "cannot start the peer: " << error->description();
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    ~PeerProcess() {
        if (process_ && process_->isRunning()) {
            process_->terminate(SIGKILL);
            process_->waitUntilExit();
        }
    }

    bool started() const { return process_ != nullptr; }
    pid_t pid() const { return process_ ? process_->processIdentifier() : -1; }

    // The next line the peer printed, without its newline; empty when it ended first. Waits
    // at most two minutes, so a broken peer fails the test instead of hanging it.
    std::string readLine() {
        if (!process_) return {};
        for (;;) {
            const auto newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return line;
            }
            pollfd poller{process_->standardOutput(), POLLIN, 0};
            if (::poll(&poller, 1, 120'000) <= 0) return {};
            char chunk[4096];
            const ssize_t count = ::read(process_->standardOutput(), chunk, sizeof chunk);
            if (count <= 0) return {};
            buffer_.append(chunk, static_cast<std::size_t>(count));
        }
    }
    // Reads lines until one starts with `prefix`; returns it (empty when the peer ended).
    std::string waitFor(const std::string& prefix) {
        for (;;) {
            std::string line = readLine();
            if (line.empty() || line.rfind(prefix, 0) == 0) return line;
        }
    }
    void kill() {
        if (process_) process_->terminate(SIGKILL);
    }
    ProcessTermination wait() { return process_->waitUntilExit(); }

private:
    std::unique_ptr<Process> process_;
    std::string buffer_;
};

}  // namespace pf::test
