#pragma once

#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Platform/System/Process.h"

namespace pf::test {

// A real Secret Service for one test: a private session bus (dbus-daemon) with
// gnome-keyring-daemon on it, its login keyring made and unlocked with a fixed password in
// $XDG_DATA_HOME (so run it inside a Sandbox). DBUS_SESSION_BUS_ADDRESS names the private bus
// while the object lives and is cleared afterwards, so nothing reaches the user's real session.
// Both daemons are ended when it goes (the keyring daemon also leaves with its bus).
// `failure` says why it could not start (the daemons are not installed, say); tests then skip.
// Thread rule: make and destroy on the test's thread.
class PrivateSecretService {
public:
    PrivateSecretService() {
        bus_ = start("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!bus_)
            return;
        const std::string address = readLine(bus_->standardOutput());
        if (address.empty()) {
            failure = "dbus-daemon printed no address";
            return;
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        keyring_ = start("/usr/bin/gnome-keyring-daemon",
                         {"--foreground", "--unlock", "--components=secrets"});
        if (!keyring_)
            return;
        keyring_->writeToStandardInput(Data::fromString("test-password"));
        keyring_->closeStandardInput();
        if (!waitForOwner())
            failure = "gnome-keyring-daemon did not take org.freedesktop.secrets";
    }
    ~PrivateSecretService() {
        for (auto* process : {&keyring_, &bus_}) {
            if (*process && (*process)->isRunning()) {
                (*process)->terminate();
                (*process)->waitUntilExit();
            }
        }
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;

    bool started() const { return failure.empty(); }
    std::string failure;

private:
    std::unique_ptr<Process> start(const std::string& program, std::vector<std::string> arguments) {
        ProcessLaunch launch{program, std::move(arguments)};
        launch.standardInput = ProcessLaunch::Stream::Pipe;
        launch.standardOutput = ProcessLaunch::Stream::Pipe;
        launch.standardError = ProcessLaunch::Stream::Null;
        Ref<Error> error;
        auto process = Process::launch(launch, &error);
        if (!process)
            failure = program + " cannot start: " + (error ? error->description() : "");
        return process;
    }

    static std::string readLine(int fd) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd item{fd, POLLIN, 0};
            if (::poll(&item, 1, 100) <= 0)
                continue;
            char c = 0;
            if (::read(fd, &c, 1) != 1)
                break;
            if (c == '\n')
                return line;
            line += c;
        }
        return {};
    }

    // The daemon takes its name on the bus once it serves; ask the bus until it has.
    bool waitForOwner() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline && keyring_->isRunning()) {
            ProcessLaunch ask{"/usr/bin/dbus-send",
                              {"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                               "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                               "string:org.freedesktop.secrets"}};
            ask.standardOutput = ProcessLaunch::Stream::Pipe;
            ask.standardError = ProcessLaunch::Stream::Null;
            const auto answer = Process::run(ask);
            if (answer &&
                answer->standardOutput.stringView().find("boolean true") != std::string_view::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::unique_ptr<Process> bus_;
    std::unique_ptr<Process> keyring_;
};

}  // namespace pf::test
