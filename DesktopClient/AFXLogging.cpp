/*
 * Sets up the process's logging once and keeps track of what it installed. AFXSetupLogger
 * registers the system log sink when one can be made, plus a rolling file sink for the logs
 * folder, all under one prefix that is shared with the console. AFXGetSortedLogFiles later asks
 * those same file sinks for their files. Both functions work under the mutex of a single object
 * that is never destroyed.
 */
#include "DesktopClient/AFXLogging.h"

#include <memory>
#include <mutex>

#include "DesktopClient/AFXRollingLogFileSink.h"
#include "DesktopClient/AFXSilentLaunch.h"
#include "DesktopClient/AFXSystemLogSink.h"
#include "Platform/Foundation/Log.h"

namespace {

// What AFXSetupLogger installed; never destroyed, so logging works while the process exits.
struct InstalledLoggers {
    std::mutex mutex;
    // Kept so that AFXGetSortedLogFiles can reach each file sink's folder.
    std::vector<std::shared_ptr<AFXRollingLogFileSink>> fileLoggers;
    // The registrations are held for the life of the process, so the sinks stay registered.
    std::vector<pf::LogSinkRegistration> registrations;
    bool setUp = false;
};

InstalledLoggers& installed() {
    // Allocated and never deleted, so no destructor runs at exit while other threads may still
    // log.
    static auto* loggers = new InstalledLoggers();
    return *loggers;
}

}  // namespace

void AFXSetupLogger(std::string_view tag) {
    InstalledLoggers& loggers = installed();
    std::lock_guard lock(loggers.mutex);
    if (loggers.setUp) return;
    // Set before any sink is added, so a second call returns even when no system log sink could be
    // made.
    loggers.setUp = true;
    const std::string prefix = AFXLogFormatter::prefixForTag(tag);
    pf::Log::setPrefix(prefix);
    pf::Log::setConsoleEnabled(true);
    // make gives nothing when no log socket answers; in that case only the console and the files
    // are used.
    if (auto systemLog = AFXSystemLogSink::make(std::string(tag))) {
        loggers.registrations.push_back(pf::Log::addSink(std::move(systemLog)));
    }
    for (const std::string& folder : {AFXSilentLaunch::logsFolder()}) {
        auto fileLogger = std::make_shared<AFXRollingLogFileSink>(AFXLogFileManager(folder), AFXLogFormatter(prefix));
        loggers.fileLoggers.push_back(fileLogger);
        loggers.registrations.push_back(pf::Log::addSink(std::move(fileLogger)));
    }
}

std::vector<pf::URL> AFXGetSortedLogFiles() {
    InstalledLoggers& loggers = installed();
    std::vector<std::shared_ptr<AFXRollingLogFileSink>> fileLoggers;
    {
        std::lock_guard lock(loggers.mutex);
        // Copies the sinks under the lock, so the folders are read without holding it.
        fileLoggers = loggers.fileLoggers;
    }
    std::vector<pf::URL> files;
    for (const auto& logger : fileLoggers) {
        for (const std::string& path : logger->logFileManager().sortedLogFilePaths()) {
            files.push_back(pf::URL::fileURLWithPath(path));
        }
    }
    return files;
}
