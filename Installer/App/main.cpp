// install-tidewell-vavorav: the per-app installer of the Quorix store for Tidewell Vavorav.
//
//   install-tidewell-vavorav --headless [--download-host <https://host:port>]
//
// --headless runs the installation in the terminal (see AFXHeadlessInstaller for the exit
// statuses). --download-host (or $QUORIX_DOWNLOAD_HOST) names the host the desktop
// client archive is fetched from; $QUORIX_CA_FILE adds a trusted certificate authority.
// The installer's window is a later addition; without --headless the program says so.
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "Installer/AFXHeadlessInstaller.h"
#include "Toolkit/FoundationExtensions/KTLog.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/URL.h"
#include "Platform/System/Bundle.h"
#include "Platform/System/LogFileSink.h"
#include "Platform/System/SearchPaths.h"

namespace {

constexpr const char* kProgramName = "install-tidewell-vavorav";

std::string logFilePath() {
    return pf::searchPath(pf::SearchPathDirectory::Logs, pf::UserDomainMask) + "/" + kProgramName + ".log";
}

int terminalColumns() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

int usage(FILE* out, int status) {
    std::fprintf(out,
                 "usage: %s --headless [--download-host <https://host:port>] [--verbose]\n"
                 "\n"
                 "Installs Tidewell Vavorav through the Quorix desktop client, in the terminal.\n"
                 "Exit status: 0 installed, 1 failed, 2 usage, 3 the desktop client is installed and\n"
                 "was started (this build ends there), 130 stopped by Ctrl-C or SIGTERM.\n"
                 "The log goes to %s; --verbose shows it in the terminal too.\n",
                 kProgramName, logFilePath().c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    bool headless = false;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--headless") {
            headless = true;
        } else if (argument == "--download-host" && i + 1 < argc) {
            setenv("QUORIX_DOWNLOAD_HOST", argv[++i], 1);
        } else if (argument == "--verbose") {
            verbose = true;
        } else if (argument == "--help" || argument == "-h") {
            return usage(stdout, 0);
        } else {
            std::fprintf(stderr, "%s: unknown or incomplete option \u201c%s\u201d\n", kProgramName, argv[i]);
            return usage(stderr, AFXHeadlessInstaller::ExitUsage);
        }
    }
    // Store hosts are https only: the archive must not come over a connection anyone on
    // the way could change.
    const char* host = std::getenv("QUORIX_DOWNLOAD_HOST");
    const auto hostURL = host && *host ? pf::URL::fromString(host) : std::nullopt;
    if (host && *host && (!hostURL || hostURL->scheme() != "https" || hostURL->host().empty())) {
        std::fprintf(stderr, "%s: the download host must be an https URL such as https://host:port, not \u201c%s\u201d\n",
                     kProgramName, host);
        return AFXHeadlessInstaller::ExitUsage;
    }
    if (!headless) {
        std::fprintf(stderr, "%s: the installer's window is not part of this build; run it with --headless\n", kProgramName);
        return usage(stderr, AFXHeadlessInstaller::ExitUsage);
    }

    pf::Log::setPrefix("<Installer>         ");
    // The terminal shows the progress and one sentence per failure; the log goes to its
    // file, and to the terminal as well with --verbose.
    pf::Ref<pf::Error> logError;
    const auto logFile = pf::LogFileSink::open(logFilePath(), &logError);
    std::optional<pf::LogSinkRegistration> logFileRegistration;
    if (logFile) logFileRegistration.emplace(pf::Log::addSink(logFile));
    pf::Log::setConsoleEnabled(verbose || !logFile);
    pf::Log::setLevel(verbose ? pf::LogLevel::Debug : pf::LogLevel::Info);
    if (!logFile) KT_LOG_WARN("Can't write the log file: %@", logError);

    AFXHeadlessInstaller::Options options;
    options.interactive = isatty(STDOUT_FILENO) == 1;
    options.columns = terminalColumns;
    options.localizedString = [](const std::string& key) {
        return pf::Bundle::mainBundle()->localizedString(key, "", "Localizable");
    };
    AFXHeadlessInstaller installer(std::move(options));
    return installer.run();
}
