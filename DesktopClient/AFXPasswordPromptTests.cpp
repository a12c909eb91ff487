/*
 * Checks AFXPasswordPrompt::read on a pseudo-terminal, on a pipe, and inside the built client
 * while signals end it. PseudoTerminal opens a pty pair, types on the user's side, gathers what
 * the terminal showed and reports whether echo is on. Each case builds a fresh one, so terminal
 * settings left by one case can't carry into the next. The first test runs read on a second thread
 * because it blocks until a line arrives. The signal test forks and runs the client with the pty
 * as its controlling terminal.
 */
#include "DesktopClient/AFXPasswordPrompt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A pseudo-terminal: the program's side (`terminal`) and the side of the user who looks at it
// and types (`user`).
class PseudoTerminal {
public:
    PseudoTerminal() {
        // openpty hands back the master side first and the slave second, so `user` is the master,
        // where typed bytes go in and shown output comes out, and `terminal` is the slave the
        // program reads.
        EXPECT_EQ(::openpty(&user, &terminal, nullptr, nullptr, nullptr), 0)
            << std::strerror(errno);
        ::fcntl(user, F_SETFD, FD_CLOEXEC);
        ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
    }
    ~PseudoTerminal() {
        ::close(user);
        ::close(terminal);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Reads the settings from the program's side, where the prompt switches echo off and back on.
    bool echoes() const {
        termios settings{};
        EXPECT_EQ(::tcgetattr(terminal, &settings), 0);
        return settings.c_lflag & ECHO;
    }
    void type(const std::string& text) const {
        EXPECT_EQ(::write(user, text.data(), text.size()), ssize_t(text.size()));
    }
    // Everything shown on the terminal so far, once `expected` is among it (or the patience ran
    // out).
    const std::string& showUntil(const std::string& expected,
                                 std::chrono::milliseconds patience = 30s) {
        // Text gathered by earlier calls stays in shown_, so a later call also sees the earlier
        // output.
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (shown_.find(expected) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            // The 50 ms poll keeps the loop checking the deadline even when nothing arrives.
            pollfd ready{user, POLLIN, 0};
            if (::poll(&ready, 1, 50) != 1 || !(ready.revents & POLLIN))
                continue;
            char buffer[512];
            const ssize_t count = ::read(user, buffer, sizeof buffer);
            if (count > 0)
                shown_.append(buffer, std::size_t(count));
        }
        return shown_;
    }

    int user = -1;
    int terminal = -1;

private:
    std::string shown_;
};

TEST(AFXPasswordPromptTest, EchoIsOffWhileTheLineIsTypedAndBackOnAfterwards) {
    struct Case {
        const char* typed;
        std::optional<std::string> read;
    };
    // A typed line ending in "\n" comes back without it, while "\x04", the terminal's end-of-file
    // character, typed on an empty line is end of input and gives nullopt.
    for (const Case& c : {Case{"s3cret pass\n", "s3cret pass"}, Case{"\x04", std::nullopt}}) {
        PseudoTerminal pty;
        ASSERT_TRUE(pty.echoes());
        // Starts as a string that neither case expects, so a read that never assigned it fails the
        // comparison.
        std::optional<std::string> read = "(not read)";
        std::thread prompt(
            [&] { read = AFXPasswordPrompt::read("Password: ", pty.terminal, pty.terminal); });
        // Seeing the prompt means read is waiting, so echo must already be off at this point, not
        // only once typing starts.
        EXPECT_NE(pty.showUntil("Password: ").find("Password: "), std::string::npos);
        EXPECT_FALSE(pty.echoes()) << "while the line is typed";
        pty.type(c.typed);
        prompt.join();
        EXPECT_EQ(read, c.read) << c.typed;
        EXPECT_TRUE(pty.echoes()) << "after " << c.typed;
        // Waits up to 2 s for a line break, then requires that the typed secret was never echoed.
        const std::string shown = pty.showUntil("\n", 2s);
        EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
    }
}

TEST(AFXPasswordPromptTest, ElsewhereTheFirstLineIsReadWithoutAPrompt) {
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    const std::string input = "s3cret\r\nnext line";
    ASSERT_EQ(::write(pipe[1], input.data(), input.size()), ssize_t(input.size()));
    ::close(pipe[1]);
    // The "\r" before "\n" is dropped, and no prompt is expected because the input isn't a
    // terminal.
    EXPECT_EQ(AFXPasswordPrompt::read("Password: ", pipe[0], pipe[0]), "s3cret");
    // The second line has no "\n" and is ended by end of input, so this only works if the first
    // read took nothing past its line.
    EXPECT_EQ(AFXPasswordPrompt::read("Password: ", pipe[0], pipe[0]), "next line")
        << "nothing after the line was taken";
    EXPECT_EQ(AFXPasswordPrompt::read("Password: ", pipe[0], pipe[0]), std::nullopt)
        << "end of input";
    ::close(pipe[0]);
}

// `Quorix --sign-in` on its own terminal, waiting for the password, is ended by a signal.
TEST(AFXPasswordPromptTest, ASignalEndsTheSignInWithTheTerminalRestored) {
    const std::string executable = std::string(QX_DESKTOP_CLIENT_BUNDLE) + "/Contents/MacOS/Quorix";
    // Every variable except QUORIX_PASSWORD is passed on, since the test needs the client to stop
    // at the password prompt.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (!std::string_view(*entry).starts_with("QUORIX_PASSWORD="))
            environment.emplace_back(*entry);
    // Arguments and environment are built before fork, so the child needs no allocation between
    // fork and execve.
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string argument0 = executable, argument1 = "--sign-in", argument2 = "tester@quorix.test";
    char* argv[] = {argument0.data(), argument1.data(), argument2.data(), nullptr};

    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        PseudoTerminal pty;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // setsid starts a new session with no controlling terminal, which lets TIOCSCTTY make the
        // pty the client's controlling terminal.
        if (child == 0) {
            // The terminal becomes the child's controlling terminal and standard streams.
            ::setsid();
            ::ioctl(pty.terminal, TIOCSCTTY, 0);
            for (int stream = 0; stream < 3; ++stream)
                ::dup2(pty.terminal, stream);
            // SIGQUIT dumps core by default, and a zero core limit keeps it from writing one.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::execve(executable.c_str(), argv, envp.data());
            ::_exit(127);
        }
        const std::string shown = pty.showUntil("Password for tester@quorix.test: ");
        EXPECT_NE(shown.find("Password for tester@quorix.test: "), std::string::npos) << shown;
        EXPECT_FALSE(pty.echoes()) << "while the password is asked for";
        ::kill(child, signal);

        int status = 0;
        pid_t ended = 0;
        // Polls for up to 3000 × 10 ms, that is 30 s.
        for (int i = 0; i < 3000 && (ended = ::waitpid(child, &status, WNOHANG)) == 0; ++i)
            std::this_thread::sleep_for(10ms);
        // The child is killed and reaped so that no process outlives the case, and the next signal
        // is still tried.
        if (ended == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ADD_FAILURE() << "signal " << signal << " did not end the program";
            continue;
        }
        // The client must die of that same signal, not exit normally after restoring the terminal.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
            << "signal " << signal << ", status " << status;
        // The parent still holds both pty ends, so the settings the client left can be read after
        // it is gone.
        EXPECT_TRUE(pty.echoes()) << "after signal " << signal;
    }
}

}  // namespace
