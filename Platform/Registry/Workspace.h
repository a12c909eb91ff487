#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Registry/ApplicationRegistry.h"
#include "Platform/Registry/RunningApplication.h"

namespace pf {

// Opens applications and URLs through the application registry and lists the
// applications that are running.
//
// Applications are started detached (their own session, never waited for, outliving the
// caller) with their arguments handed over word by word: no shell ever sees them. Every
// open reports the process ID it started.
//
// URLs: a URL whose scheme a registered copy handles goes to that copy (the URL is its
// only argument); http, https and file URLs that no copy handles go to xdg-open when it is
// on the PATH. Anything else fails with NoApplicationForURL.
//
// Thread rule: thread-safe (the registry is; the rest is stateless).
class Workspace {
public:
    static constexpr std::string_view kErrorDomain = "pf.Workspace";
    enum ErrorCode : int { ApplicationNotFound = 1, NoApplicationForURL = 2, InvalidURL = 3, LaunchFailed = 4 };

    explicit Workspace(ApplicationRegistry& registry) : registry_(registry) {}

    std::optional<pid_t> openApplication(std::string_view bundlePath, const std::vector<std::string>& arguments = {},
                                         Ref<Error>* error = nullptr);
    // Opens the first copy of `bundleIdentifier` in the registry's lookup order.
    std::optional<pid_t> openApplicationWithBundleIdentifier(std::string_view bundleIdentifier,
                                                             const std::vector<std::string>& arguments = {},
                                                             Ref<Error>* error = nullptr);
    std::optional<pid_t> openURLWithApplication(std::string_view url, std::string_view bundlePath,
                                                Ref<Error>* error = nullptr);
    std::optional<pid_t> openURL(std::string_view url, Ref<Error>* error = nullptr);

    // The processes (of any user whose /proc entries we may read) whose executable lies
    // inside a registered copy or a bundle in the Applications folders, by process ID.
    std::vector<RunningApplication> runningApplications(Ref<Error>* error = nullptr);

    // The path of `program` in $PATH, or nullopt.
    static std::optional<std::string> findProgramInPath(std::string_view program);

private:
    std::optional<pid_t> launch(const ApplicationRecord& application, const std::vector<std::string>& arguments,
                                Ref<Error>* error);

    ApplicationRegistry& registry_;
};

}  // namespace pf
