// qx-open: opens applications and URLs through the application registry.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/URL.h"
#include "Platform/Registry/ApplicationRecord.h"
#include "Platform/Registry/ApplicationRegistry.h"
#include "Platform/Registry/Workspace.h"
#include "Platform/System/FileManager.h"

namespace {

enum ExitStatus : int { Opened = 0, CouldNotOpen = 1, Usage = 2 };

constexpr const char* kUsage =
    "usage: qx-open <application.app> [--args <argument>...]\n"
    "       qx-open <url or file>...\n"
    "       qx-open -a <application.app> [<url or file>...] [--args <argument>...]\n"
    "       qx-open -b <bundle identifier> [<url or file>...] [--args <argument>...]\n"
    "\n"
    "Opens an application, or URLs with the application registered for their scheme\n"
    "(http, https and files go to xdg-open). -a and -b hand the URLs and files to the\n"
    "given application instead; --args passes the rest to the application as is.\n"
    "\n"
    "Exit status: 0 everything was opened, 1 something could not be opened, 2 usage error.\n";

// Filled by main from the command line; -a and -b exclude each other.
struct Options {
    std::optional<std::string> application;       // -a
    std::optional<std::string> bundleIdentifier;  // -b
    std::vector<std::string> items;               // URLs, files or (alone) an application
    std::vector<std::string> arguments;           // after --args
};

int usageError(const std::string& message) {
    std::fprintf(stderr, "qx-open: %s\n%s", message.c_str(), kUsage);
    return Usage;
}

int failure(const pf::Ref<pf::Error>& error) {
    std::fprintf(stderr, "qx-open: %s\n", error ? error->localizedDescription().c_str() : "unknown failure");
    return CouldNotOpen;
}

bool isDirectory(const std::string& path) {
    bool directory = false;
    return pf::FileManager::fileExists(path, &directory) && directory;
}

// A URL stays as it is; an existing file becomes its file URL.
std::optional<std::string> urlForItem(const std::string& item, pf::Ref<pf::Error>* error) {
    // A string with a URL scheme stays a URL unless an item by that exact name exists on disk, in
    // which case it is handled as a file.
    if (pf::ApplicationRecord::schemeOfURL(item) && !pf::FileManager::itemExists(item)) return item;
    if (pf::FileManager::fileExists(item)) {
        std::string path = item;
        // Relative paths are made absolute against the working directory, so notes.txt in /work
        // becomes /work/notes.txt. If getcwd fails, the path stays relative.
        if (path.front() != '/') {
            // getcwd with a null buffer allocates the result, hence the free below.
            char* here = ::getcwd(nullptr, 0);
            if (here) path = std::string(here) + "/" + path;
            std::free(here);
        }
        return pf::URL::fileURLWithPath(path).absoluteString();
    }
    *error = pf::Error::make("qx-open", 1, "The file “" + item + "” does not exist.");
    return std::nullopt;
}

// Opens each item on its own and keeps going after a failure. The result is 1 if any item failed,
// and a later success doesn't reset it.
int openItems(pf::Workspace& workspace, const Options& options) {
    int status = Opened;
    for (const std::string& item : options.items) {
        pf::Ref<pf::Error> error;
        // Only directories ending in .app are launched as applications, and only they receive the
        // --args arguments; everything else becomes a URL.
        if (item.ends_with(".app") && isDirectory(item)) {
            if (!workspace.openApplication(item, options.arguments, &error)) status = failure(error);
            continue;
        }
        const auto url = urlForItem(item, &error);
        if (!url || !workspace.openURL(*url, &error)) status = failure(error);
    }
    return status;
}

// Turns every item into a URL and passes them, followed by the --args arguments, to a single
// application launch. For example, -a X.app notes.txt --args -v passes the file URL of notes.txt,
// then -v.
int openWithApplication(pf::Workspace& workspace, const Options& options) {
    std::vector<std::string> arguments;
    for (const std::string& item : options.items) {
        pf::Ref<pf::Error> error;
        const auto url = urlForItem(item, &error);
        // The first item that can't be resolved stops the run before anything is launched.
        if (!url) return failure(error);
        arguments.push_back(*url);
    }
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    pf::Ref<pf::Error> error;
    const auto pid = options.application
                         ? workspace.openApplication(*options.application, arguments, &error)
                         : workspace.openApplicationWithBundleIdentifier(*options.bundleIdentifier, arguments, &error);
    return pid ? Opened : failure(error);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            std::fputs(kUsage, stdout);
            return Opened;
        }
        if (argument == "--args") {
            // Everything after --args is taken verbatim, even -h or -a, and ends option parsing.
            options.arguments.assign(argv + i + 1, argv + argc);
            break;
        }
        if (argument == "-a" || argument == "-b") {
            if (i + 1 >= argc) return usageError(argument + " needs a value");
            if (options.application || options.bundleIdentifier) return usageError("give -a or -b once");
            (argument == "-a" ? options.application : options.bundleIdentifier) = argv[++i];
            continue;
        }
        // A lone "-" counts as an item, not an option.
        if (argument.size() > 1 && argument.front() == '-') return usageError("unknown option " + argument);
        options.items.push_back(argument);
    }
    // -a or -b on its own is enough; it launches the application with no items.
    if (!options.application && !options.bundleIdentifier && options.items.empty())
        return usageError("nothing to open");

    pf::Ref<pf::Error> error;
    // The registry is opened only after the arguments parse, so usage errors never depend on it.
    auto registry = pf::ApplicationRegistry::open(&error);
    if (!registry) return failure(error);
    pf::Workspace workspace(*registry);
    if (options.application || options.bundleIdentifier) return openWithApplication(workspace, options);
    return openItems(workspace, options);
}
