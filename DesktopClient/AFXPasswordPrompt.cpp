#include "DesktopClient/AFXPasswordPrompt.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace {

// What the signal handlers restore; set before they are installed and left alone until they
// are removed, so a handler only ever reads settled values.
volatile sig_atomic_t gTerminal = -1;
termios gSaved{};
termios gQuiet{};

constexpr std::array kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct sigaction gPreviousEnding[kEndingSignals.size()];
struct sigaction gPreviousStop;

void installHandler(int signal, void (*handler)(int), struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, previous);
}

// The program ends as the signal asked, with the terminal as it was: the earlier disposition
// is put back and the signal raised again (it arrives when this handler returns).
void restoreAndEnd(int signal) {
    const int savedErrno = errno;
    tcsetattr(gTerminal, TCSANOW, &gSaved);
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
        if (kEndingSignals[i] == signal)
            sigaction(signal, &gPreviousEnding[i], nullptr);
    raise(signal);
    errno = savedErrno;
}

// A stop leaves the terminal as it was for the shell; the prompt goes on quietly after it.
void restoreAndStop(int) {
    const int savedErrno = errno;
    tcsetattr(gTerminal, TCSANOW, &gSaved);
    installHandler(SIGTSTP, SIG_DFL, nullptr);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);  // stopped here until SIGCONT
    installHandler(SIGTSTP, restoreAndStop, nullptr);
    tcsetattr(gTerminal, TCSANOW, &gQuiet);
    errno = savedErrno;
}

// Echo off on the terminal while it lives; the settings and the signal dispositions come
// back when it goes.
class QuietTerminal {
public:
    explicit QuietTerminal(int terminal) {
        if (tcgetattr(terminal, &gSaved) != 0)
            return;
        gQuiet = gSaved;
        gQuiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
        gTerminal = terminal;
        for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
            sigaction(kEndingSignals[i], nullptr, &gPreviousEnding[i]);
            // A signal the program was told to ignore (nohup) stays ignored.
            if (gPreviousEnding[i].sa_handler != SIG_IGN)
                installHandler(kEndingSignals[i], restoreAndEnd, nullptr);
        }
        sigaction(SIGTSTP, nullptr, &gPreviousStop);
        if (gPreviousStop.sa_handler != SIG_IGN)
            installHandler(SIGTSTP, restoreAndStop, nullptr);
        active_ = true;
        tcsetattr(terminal, TCSAFLUSH, &gQuiet);
    }
    ~QuietTerminal() {
        if (!active_)
            return;
        tcsetattr(gTerminal, TCSANOW, &gSaved);
        for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
            sigaction(kEndingSignals[i], &gPreviousEnding[i], nullptr);
        sigaction(SIGTSTP, &gPreviousStop, nullptr);
        gTerminal = -1;
    }
    QuietTerminal(const QuietTerminal&) = delete;
    QuietTerminal& operator=(const QuietTerminal&) = delete;

private:
    bool active_ = false;
};

void writeAll(int descriptor, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(descriptor, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        written += static_cast<std::size_t>(count);
    }
}

// One line, read a byte at a time so nothing after it is taken from the descriptor.
std::optional<std::string> readLine(int descriptor) {
    std::string line;
    for (;;) {
        char c = 0;
        const ssize_t count = ::read(descriptor, &c, 1);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            return line.empty() ? std::nullopt : std::optional<std::string>(line);
        if (c == '\n')
            break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

}  // namespace

std::optional<std::string> AFXPasswordPrompt::read(const std::string& prompt, int inputDescriptor,
                                                   int promptDescriptor) {
    if (!::isatty(inputDescriptor))
        return readLine(inputDescriptor);
    std::optional<std::string> line;
    {
        QuietTerminal quiet(inputDescriptor);
        writeAll(promptDescriptor, prompt);
        line = readLine(inputDescriptor);
    }
    // The typed line was not echoed, so neither was its end.
    writeAll(promptDescriptor, "\n");
    return line;
}
