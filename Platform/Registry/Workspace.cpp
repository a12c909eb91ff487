/*
 * Resolves applications and URLs to executables and starts them detached through
 * Process::launchDetached. It also scans /proc for processes whose executables lie inside known
 * bundles. Every open path ends in launch, which turns a failed start into a LaunchFailed error in
 * kErrorDomain wrapping the underlying error. Failed lookups report ApplicationNotFound,
 * InvalidURL or NoApplicationForURL instead. The registry reference given to the constructor is
 * the only state and must outlive the Workspace.
 */
#include "Platform/Registry/Workspace.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "Platform/Foundation/Dictionary.h"
#include "Platform/System/Process.h"
#include "Platform/System/SystemError.h"

namespace pf {
namespace {

// Builds a kErrorDomain error whose description is the given text and which carries the
// lower-level cause, when there is one, under the underlying-error key.
Ref<Error> workspaceError(Workspace::ErrorCode code, std::string description, Ref<Error> underlying = nullptr) {
    Dictionary userInfo;
    userInfo.set(std::string(ErrorKey::LocalizedDescription), std::move(description));
    if (underlying) userInfo.set(std::string(ErrorKey::UnderlyingError), underlying);
    return Error::make(std::string(Workspace::kErrorDomain), code, std::move(userInfo));
}

// Matches C0 control bytes and DEL only; bytes 0x80 and above, as in UTF-8 text, are allowed.
bool hasControlCharacters(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
}

std::optional<std::string> executableOfProcess(const std::string& pid) {
    char target[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned length; a process that
    // vanished or cannot be inspected gives -1 and so nullopt.
    const ssize_t length = ::readlink(("/proc/" + pid + "/exe").c_str(), target, sizeof target - 1);
    if (length <= 0) return std::nullopt;
    std::string path(target, static_cast<std::size_t>(length));
    // A program whose file was replaced or removed is not the bundle's executable any more.
    if (path.ends_with(" (deleted)")) return std::nullopt;
    return path;
}

}  // namespace

std::optional<std::string> Workspace::findProgramInPath(std::string_view program) {
    const char* path = std::getenv("PATH");
    // An unset or empty PATH falls back to a fixed list of three folders.
    std::string_view folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        // Empty entries and relative folders are skipped, so the current directory is never
        // searched: "bin::/usr/bin" tries only /usr/bin.
        if (!folder.empty() && folder.front() == '/') {
            const std::string candidate = std::string(folder) + "/" + std::string(program);
            // The first executable candidate in PATH order wins.
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        // The last folder has no trailing colon, so npos ends the loop only after that folder has
        // been tried.
        if (colon == std::string_view::npos) return std::nullopt;
        folders.remove_prefix(colon + 1);
    }
}

std::optional<pid_t> Workspace::launch(const ApplicationRecord& application, const std::vector<std::string>& arguments,
                                       Ref<Error>* error) {
    ProcessLaunch launch;
    launch.executable = application.executablePath;
    launch.arguments = arguments;
    Ref<Error> underlying;
    const auto pid = Process::launchDetached(launch, &underlying);
    if (!pid) {
        // On failure the empty optional from launchDetached is returned along with the reported
        // error.
        reportError(error, workspaceError(LaunchFailed, "“" + application.name + "” could not be started.", underlying));
    }
    return pid;
}

std::optional<pid_t> Workspace::openApplication(std::string_view bundlePath, const std::vector<std::string>& arguments,
                                                Ref<Error>* error) {
    Ref<Error> underlying;
    const auto application = ApplicationRecord::fromBundleAtPath(bundlePath, &underlying);
    if (!application) {
        // The bundle-reading error's own description becomes the message, and that error is kept
        // as the cause.
        reportError(error, workspaceError(ApplicationNotFound, underlying->localizedDescription(), underlying));
        return std::nullopt;
    }
    return launch(*application, arguments, error);
}

std::optional<pid_t> Workspace::openApplicationWithBundleIdentifier(std::string_view bundleIdentifier,
                                                                    const std::vector<std::string>& arguments,
                                                                    Ref<Error>* error) {
    Ref<Error> indexError;
    // indexError is used only as the cause when no copy was found; a lookup error alongside found
    // copies is not reported.
    const auto copies = registry_.applicationsWithBundleIdentifier(bundleIdentifier, &indexError);
    if (copies.empty()) {
        reportError(error, workspaceError(ApplicationNotFound,
                                          "No application with the bundle identifier “" +
                                              std::string(bundleIdentifier) + "” was found.",
                                          indexError));
        return std::nullopt;
    }
    // The first copy in the order the registry returns is launched.
    return launch(copies.front(), arguments, error);
}

std::optional<pid_t> Workspace::openURLWithApplication(std::string_view url, std::string_view bundlePath,
                                                       Ref<Error>* error) {
    // Only an empty string or control characters are refused; the URL is not otherwise parsed and
    // becomes the only argument.
    if (url.empty() || hasControlCharacters(url)) {
        reportError(error, workspaceError(InvalidURL, "“" + std::string(url) + "” is not a valid URL."));
        return std::nullopt;
    }
    return openApplication(bundlePath, {std::string(url)}, error);
}

std::optional<pid_t> Workspace::openURL(std::string_view url, Ref<Error>* error) {
    const auto scheme = ApplicationRecord::schemeOfURL(url);
    // A URL with no recognisable scheme, such as "no scheme here", or one holding a newline fails
    // before the registry is asked.
    if (!scheme || hasControlCharacters(url)) {
        reportError(error, workspaceError(InvalidURL, "“" + std::string(url) + "” is not a valid URL."));
        return std::nullopt;
    }
    Ref<Error> indexError;
    // A registered handler comes first even for http, https and file, so xdg-open is tried only
    // when no copy claims the scheme.
    if (const auto handler = registry_.applicationForURLScheme(*scheme, &indexError))
        return launch(*handler, {std::string(url)}, error);

    const bool isWebURL = *scheme == "http" || *scheme == "https" || *scheme == "file";
    if (isWebURL) {
        if (const auto opener = findProgramInPath("xdg-open")) {
            ProcessLaunch launch;
            launch.executable = *opener;
            launch.arguments = {std::string(url)};
            Ref<Error> underlying;
            const auto pid = Process::launchDetached(launch, &underlying);
            // Finding xdg-open but failing to start it is LaunchFailed, not NoApplicationForURL.
            if (!pid) reportError(error, workspaceError(LaunchFailed, "xdg-open could not be started.", underlying));
            return pid;
        }
    }
    // Reached when no handler is registered and the scheme is not a web one or xdg-open is not on
    // the PATH.
    reportError(error, workspaceError(NoApplicationForURL,
                                      "There is no application set to open the URL “" + std::string(url) + "”.",
                                      indexError));
    return std::nullopt;
}

std::vector<RunningApplication> Workspace::runningApplications(Ref<Error>* error) {
    std::vector<ApplicationRecord> bundles;
    // A failing registry read is reported through error, but the scan continues with the bundles
    // from the Applications folders.
    for (ApplicationRecord& record : registry_.registeredApplications(error).value_or(std::vector<ApplicationRecord>{}))
        bundles.push_back(std::move(record));
    for (ApplicationRecord& record : ApplicationRegistry::applicationsInApplicationsFolders())
        bundles.push_back(std::move(record));

    std::vector<RunningApplication> running;
    DIR* proc = ::opendir("/proc");
    // If /proc cannot be opened, the list is empty and no error is reported.
    if (!proc) return running;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        // Only all-digit names in /proc are processes; entries such as "self" are skipped.
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            continue;
        const auto executable = executableOfProcess(name);
        if (!executable) continue;
        // The first bundle whose contains accepts the executable owns the process, registered
        // copies being checked before folder bundles.
        const auto owner = std::find_if(bundles.begin(), bundles.end(),
                                        [&](const ApplicationRecord& bundle) { return bundle.contains(*executable); });
        if (owner == bundles.end()) continue;
        // name is all digits, so strtol parses it whole.
        running.push_back({static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10)), *executable, *owner});
    }
    ::closedir(proc);
    // readdir order is unspecified, so the list is sorted by process ID before returning.
    std::sort(running.begin(), running.end(), [](const RunningApplication& a, const RunningApplication& b) {
        return a.processIdentifier < b.processIdentifier;
    });
    return running;
}

}  // namespace pf
