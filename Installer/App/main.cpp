// install-tidewell-vavorav: the per-app installer of the Quorix store for Tidewell Vavorav.
//
//   install-tidewell-vavorav [--headless [--launch]] [--download-host <https://host:port>] [--verbose]
//
// Without --headless it opens the installer's window (Qt); with it, the installation runs
// in the terminal (see AFXHeadlessInstaller); --launch opens the app once it is installed
// without asking. Both end with the same exit statuses.
// --download-host (or $QUORIX_DOWNLOAD_HOST) names the host the desktop client archive is
// fetched from; $QUORIX_CA_FILE adds a trusted certificate authority.
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <QApplication>
#include <QTimer>

#include "Installer/AFXHeadlessInstaller.h"
#include "Installer/UI/AFXInstallerAppDelegate.h"
#include "Installer/UI/AFXQtMainQueueBridge.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/DispatchSignalSource.h"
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
                 "usage: %s [--headless [--launch]] [--download-host <https://host:port>] [--verbose]\n"
                 "\n"
                 "Installs Tidewell Vavorav through the Quorix desktop client, in its window, or in the\n"
                 "terminal with --headless. Once installed, the app's page opens in Quorix, and the app\n"
                 "itself when a customer is signed in to Quorix: with --launch at once, otherwise after\n"
                 "asking (when the terminal can answer).\n"
                 "Exit status: 0 installed, 1 failed, 2 usage (or no display for the window), 130 stopped\n"
                 "(Ctrl-C or SIGTERM in the terminal; Stop in the window), this run's work undone.\n"
                 "The log goes to %s; --verbose shows it in the terminal too.\n",
                 kProgramName, logFilePath().c_str());
    return status;
}

// Whether Qt has somewhere to show the window: an X or Wayland display, or a platform the
// caller chose (offscreen, for instance).
bool hasDisplay() {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return true;
    }
    return false;
}

// The installer's window: the application delegate on Qt's event loop, with the main queue
// drained from it. SIGTERM and SIGINT are quit requests, arbitrated like the Quit item.
int runWindow(int argc, char** argv) {
    // The signal sources block their signals; they are made before Qt starts any thread.
    std::shared_ptr<pf::DispatchSignalSource> signalSources[] = {
        pf::DispatchSignalSource::create(SIGTERM, pf::DispatchQueue::main()),
        pf::DispatchSignalSource::create(SIGINT, pf::DispatchQueue::main()),
    };
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(kProgramName));
    QApplication::setDesktopFileName(QStringLiteral("com.quorix.install-tidewell-vavorav"));
    AFXQtMainQueueBridge bridge;
    AFXInstallerAppDelegate delegate({});
    delegate.awakeFromNib();
    for (const auto& source : signalSources) {
        source->setEventHandler([&delegate] { delegate.terminate(); });
        source->resume();
    }
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    const int status = QApplication::exec();
    for (const auto& source : signalSources) source->cancel();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    bool headless = false;
    bool launch = false;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--headless") {
            headless = true;
        } else if (argument == "--download-host" && i + 1 < argc) {
            setenv("QUORIX_DOWNLOAD_HOST", argv[++i], 1);
        } else if (argument == "--launch") {
            launch = true;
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
    if (!headless && !hasDisplay()) {
        std::fprintf(stderr,
                     "%s: no display to open the installer's window on (DISPLAY and WAYLAND_DISPLAY are not set); "
                     "run %s --headless to install in the terminal\n",
                     kProgramName, kProgramName);
        return AFXHeadlessInstaller::ExitUsage;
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

    if (!headless) return runWindow(argc, argv);

    AFXHeadlessInstaller::Options options;
    options.interactive = isatty(STDOUT_FILENO) == 1;
    options.canAsk = options.interactive && isatty(STDIN_FILENO) == 1;
    options.launch = launch;
    options.columns = terminalColumns;
    options.localizedString = [](const std::string& key) {
        return pf::Bundle::mainBundle()->localizedString(key, "", "Localizable");
    };
    AFXHeadlessInstaller installer(std::move(options));
    return installer.run();
}
