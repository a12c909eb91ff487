/*
 * Maps the client's command-line arguments to one action each and returns its exit status: 0 done,
 * 1 failed, 2 not understood. Commands that need the store go through waitFor, which turns a
 * callback request into a blocking wait bounded by kStoreWait. Discovery URLs are split by
 * discoveryQuery into decoded fields, which discoveryAppID and discoveryDescription read. The
 * restore URL reruns the silent launch's preparation and then announces whether it worked.
 */
#include "DesktopClient/AFXDesktopClientCommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "DesktopClient/AFXDesktopClientUninstaller.h"
#include "DesktopClient/AFXPasswordPrompt.h"
#include "DesktopClient/AFXSilentLaunch.h"
#include "DesktopClient/Services/AFXCurrentEnvironment.h"
#include "DesktopClient/Services/AFXDesktopClientAnnouncements.h"
#include "DesktopClient/Services/AFXEnvironmentApps.h"
#include "DesktopClient/Services/AFXSignedInCustomer.h"
#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/Foundation/URL.h"
#include "Platform/System/Bundle.h"
#include "SpecificTools/Customer/AFXStoreURLs.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

namespace {

using namespace std::chrono_literals;

// How long a command waits for the store before it gives up.
constexpr auto kStoreWait = 60s;

constexpr const char* kUsage =
    "usage: Quorix -silentLaunch | quorixdiscovery://… | quorix://restore-system-integrity\n"
    "              | --sign-in <e-mail> | --sign-out | --environment default|<manifest URL>\n"
    "              | --uninstall | --help\n";

constexpr const char* kHelp =
    "  -silentLaunch                      prepare the client and its agent, then exit\n"
    "  quorixdiscovery://…                open a discovery page of the store\n"
    "  quorix://restore-system-integrity  prepare the client again and announce it\n"
    "  --sign-in <e-mail>                 sign a customer in (password from $QUORIX_PASSWORD,\n"
    "                                     else asked on the terminal or read from standard input)\n"
    "  --sign-out                         forget the signed-in customer\n"
    "  --environment default|<URL>        work with the store deployment an endpoints manifest\n"
    "                                     describes, or with the default one\n"
    "  --uninstall                        remove the client, its agent and its registration\n"
    "  --help                             show this text\n"
    "Exit status: 0 done, 1 failed, 2 not understood.\n";

// The query of a discovery URL, decoded; nullopt for another URL.
std::optional<std::map<std::string, std::string>> discoveryQuery(const std::string& text) {
    // Only URLs with the client's discovery scheme and host count; such a URL without a query
    // yields an empty map.
    const auto url = pf::URL::fromString(text);
    if (!url || url->scheme() != AFXURLSchemeDesktopClient || url->host() != AFXURLCommandOpenAppsDiscovery) return std::nullopt;
    std::map<std::string, std::string> fields;
    std::string_view query = url->query().value_or("");
    // Splits at each '&' and each pair at its first '=', percent-decoding both sides. Pairs
    // without '=' are dropped, and a repeated key keeps its last value.
    // "app_id=42&sender_domain=a%2Eb&flag" gives app_id 42 and sender_domain a.b.
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos)
            fields[pf::URL::percentDecode(pair.substr(0, equals))] = pf::URL::percentDecode(pair.substr(equals + 1));
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    }
    return fields;
}

// Starts an asynchronous request and blocks until its callback delivers a value or kStoreWait
// passes. The state is shared with the callback, so a callback that arrives after a timeout still
// writes into live memory, and its value is simply dropped.
template <class T>
std::optional<T> waitFor(const std::function<void(std::function<void(T)>)>& start) {
    auto state = std::make_shared<std::pair<pf::DispatchSemaphore, std::optional<T>>>();
    start([state](T value) {
        state->second = std::move(value);
        state->first.signal();
    });
    if (!state->first.wait(pf::dispatchTimeAfter(kStoreWait))) return std::nullopt;
    return state->second;
}

// Returns nullptr when the store does not answer in time or answers with an error, after saying
// which on standard error.
pf::Ref<AFXEnvironment> fetchEnvironment(const pf::Ref<AFXEnvironmentID>& environmentID) {
    const auto apps = AFXEnvironmentApps::forEnvironmentID(environmentID);
    const auto environment = waitFor<KTValueOrError<pf::Ref<AFXEnvironment>>>(
        [&](auto done) { apps->fetchEnvironment([done](const auto& result) { done(result); }); });
    if (!environment) {
        std::fprintf(stderr, "Quorix: the store did not answer\n");
        return nullptr;
    }
    if (!environment->hasValue()) {
        std::fprintf(stderr, "Quorix: the store cannot be reached: %s\n", environment->error()->localizedDescription().c_str());
        return nullptr;
    }
    return environment->value();
}

pf::Ref<AFXEnvironment> currentEnvironment() {
    return fetchEnvironment(AFXCurrentEnvironment::environmentID());
}

int openDiscoveryPage(const std::string& url) {
    std::string appName;
    // The app's name is best effort: a timeout or an error leaves it empty, and the description
    // then falls back to the ID.
    if (const auto appID = AFXDesktopClientCommandLine::discoveryAppID(url)) {
        const auto apps =
            AFXEnvironmentApps::forEnvironmentID(AFXCurrentEnvironment::environmentID());
        const auto app = waitFor<KTValueOrError<pf::Ref<AFXCodedApp>>>(
            [&](auto done) { apps->fetchAppWithID(*appID, [done](const auto& result) { done(result); }); });
        if (app && app->hasValue()) appName = app->value()->name_.value_or("");
    }
    const auto description = AFXDesktopClientCommandLine::discoveryDescription(url, appName);
    // run matched only the scheme prefix, so a URL with the wrong host ends here with status 2.
    if (!description) {
        std::fprintf(stderr, "Quorix: not a discovery URL: %s\n", url.c_str());
        return 2;
    }
    std::printf("%s\n", description->c_str());
    std::fflush(stdout);
    return 0;
}

int signIn(const std::string& email) {
    std::string password;
    // The password comes from the password environment variable when that is non-empty, otherwise
    // from the prompt. With neither, the command fails before contacting the store.
    if (const char* given = std::getenv("QUORIX_PASSWORD"); given && *given) {
        password = given;
    } else if (auto typed = AFXPasswordPrompt::read("Password for " + email + ": ")) {
        password = std::move(*typed);
    } else {
        std::fprintf(stderr, "Quorix: no password was given for %s\n", email.c_str());
        return 1;
    }
    const auto environment = currentEnvironment();
    if (!environment) return 1;
    const auto customer = waitFor<KTValueOrError<pf::Ref<AFXCustomer>>>([&](auto done) {
        AFXSignedInCustomer::signIn(email, password, environment, [done](const auto& result) { done(result); });
    });
    if (!customer || !customer->hasValue()) {
        // A missing result means the wait timed out; otherwise the store's error is shown.
        std::fprintf(stderr, "Quorix: %s was not signed in: %s\n", email.c_str(),
                     customer ? customer->error()->localizedDescription().c_str() : "the store did not answer");
        return 1;
    }
    std::printf("Signed in as %s\n", email.c_str());
    return 0;
}

int uninstall() {
    const auto bundle = pf::Bundle::mainBundle();
    // Only a program inside an .app bundle that lies where installed copies do is removed;
    // anything else returns 1 with nothing touched.
    if (!bundle || !bundle->bundlePath().ends_with(".app")) {
        std::fprintf(stderr, "Quorix: --uninstall removes an installed Quorix.app; this program is not inside one\n");
        return 1;
    }
    if (!AFXDesktopClientUninstaller::isInstalledCopy(bundle->bundlePath())) {
        std::fprintf(stderr,
                     "Quorix: %s is not an installed Quorix.app (installed copies lie in an Applications folder); "
                     "nothing was removed\n",
                     bundle->bundlePath().c_str());
        return 1;
    }
    pf::Ref<pf::Error> error;
    if (!AFXDesktopClientUninstaller::uninstall(bundle->bundlePath(), &error)) {
        std::fprintf(stderr, "Quorix: the uninstallation was incomplete: %s\n", error->localizedDescription().c_str());
        return 1;
    }
    std::printf("Removed %s and its agent\n", bundle->bundlePath().c_str());
    return 0;
}

int silentLaunch() {
    pf::Ref<pf::Error> error;
    // The agent is prepared only after the environment was; the first failure's error is logged
    // and gives status 1.
    if (!AFXSilentLaunch::prepareEnvironment(&error) || !AFXSilentLaunch::prepareAgent(&error)) {
        KT_LOG_ERROR("Silent launch failed: %@", error);
        return 1;
    }
    KT_LOG_INFO("Silent launch finished");
    return 0;
}

// Asked for by a program that could not reach the client's services: the client prepares
// itself as its silent launch does and tells everyone whether that worked.
int restoreSystemIntegrity() {
    KT_LOG_INFO("Restoring system integrity");
    // The announcement is posted whether or not the preparation worked and carries its outcome;
    // the status is 1 if either step failed.
    const bool restored = silentLaunch() == 0;
    pf::Ref<pf::Error> error;
    if (!AFXDesktopClientAnnouncements::postSystemIntegrityRestoration(restored, &error)) {
        std::fprintf(stderr, "Quorix: cannot announce the restoration: %s\n",
                     error->localizedDescription().c_str());
        return 1;
    }
    return restored ? 0 : 1;
}

bool isRestoreSystemIntegrityURL(const std::string& text) {
    const auto url = pf::URL::fromString(text);
    // Both the current and the obsolete host of the agent scheme ask for a restoration.
    return url && url->scheme() == AFXURLSchemeAgent &&
           (url->host() == AFXURLCommandRestoreIntegrityObsolete ||
            url->host() == AFXURLCommandRestoreIntegrity);
}

// "default" or the https URL of an endpoints manifest; the environment must be reachable
// before it becomes current.
int changeEnvironment(const std::string& value) {
    pf::Ref<AFXEnvironmentID> environmentID;
    // Accepts "default" or an https URL with a host; anything else is not understood and returns 2
    // before the store is asked.
    if (value == "default") {
        environmentID = AFXEnvironmentID::defaultEnvironmentID();
    } else if (const auto url = pf::URL::fromString(value);
               url && url->scheme() == "https" && !url->host().empty()) {
        environmentID = AFXEnvironmentID::environmentIDWithManifestURL(*url);
    } else {
        std::fprintf(stderr,
                     "Quorix: an environment is \"default\" or the https URL of an endpoints "
                     "manifest, not %s\n",
                     value.c_str());
        return 2;
    }
    // An environment the store cannot serve gives 1, and the current environment stays as it was.
    const auto environment = fetchEnvironment(environmentID);
    if (!environment)
        return 1;
    pf::Ref<pf::Error> error;
    if (!AFXCurrentEnvironment::change(environment, &error) ||
        !AFXSilentLaunch::markEnvironmentPrepared(environmentID, &error)) {
        std::fprintf(stderr, "Quorix: cannot change the environment: %s\n",
                     error->localizedDescription().c_str());
        return 1;
    }
    std::printf("Environment: %s\n", environmentID->description().c_str());
    return 0;
}

}  // namespace

// Needs base-10 digits filling the whole value, above zero. "42" gives 42, while "42x", "-3", "0"
// and an empty value give nullopt; the empty value fails through strtoll's 0.
std::optional<std::int64_t> AFXDesktopClientCommandLine::discoveryAppID(const std::string& url) {
    const auto fields = discoveryQuery(url);
    if (!fields) return std::nullopt;
    const auto found = fields->find("app_id");
    if (found == fields->end()) return std::nullopt;
    char* end = nullptr;
    const long long appID = std::strtoll(found->second.c_str(), &end, 10);
    return end && *end == '\0' && appID > 0 ? std::optional<std::int64_t>(appID) : std::nullopt;
}

// With app_id 42 and the name Editor, the text is "Opening the discovery page of Editor (app 42)";
// without a name it is "… of app 42". Without a valid app_id, collection_id 7 gives "… of
// collection 7", and an absent or 0 collection gives "… of the store". A non-empty sender_domain
// adds ", from" and the domain.
std::optional<std::string> AFXDesktopClientCommandLine::discoveryDescription(const std::string& url, const std::string& appName) {
    const auto fields = discoveryQuery(url);
    if (!fields) return std::nullopt;
    std::string text = "Opening the discovery page";
    if (const auto appID = discoveryAppID(url)) {
        text += appName.empty() ? " of app " + std::to_string(*appID) : " of " + appName + " (app " + std::to_string(*appID) + ")";
    } else {
        const auto collection = fields->find("collection_id");
        text += collection == fields->end() || collection->second == "0" ? " of the store" : " of collection " + collection->second;
    }
    if (const auto sender = fields->find("sender_domain"); sender != fields->end() && !sender->second.empty())
        text += ", from " + sender->second;
    return text;
}

// Each command needs its exact argument count, so "--sign-in" without an e-mail, or with an extra
// word, falls through to the usage text and 2. The discovery scheme-prefix test runs before the
// restore test, and no argument at all prints a note with the usage and exits 0.
int AFXDesktopClientCommandLine::run(const std::vector<std::string>& arguments) {
    if (arguments.size() == 1 && arguments[0] == AFXSilentLaunch::kArgument) return silentLaunch();
    if (arguments.size() == 1 && arguments[0] == AFXDesktopClientUninstaller::kArgument) return uninstall();
    if (arguments.size() == 1 && arguments[0] == "--sign-out") {
        pf::Ref<pf::Error> error;
        if (!AFXSignedInCustomer::signOut(&error)) {
            std::fprintf(stderr, "Quorix: cannot sign out: %s\n", error->localizedDescription().c_str());
            return 1;
        }
        std::printf("Signed out\n");
        return 0;
    }
    if (arguments.size() == 2 && arguments[0] == "--sign-in") return signIn(arguments[1]);
    if (arguments.size() == 2 && arguments[0] == "--environment")
        return changeEnvironment(arguments[1]);
    if (arguments.size() == 1 && arguments[0].starts_with(std::string(AFXURLSchemeDesktopClient) + ":"))
        return openDiscoveryPage(arguments[0]);
    if (arguments.size() == 1 && isRestoreSystemIntegrityURL(arguments[0]))
        return restoreSystemIntegrity();
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::printf("%s%s", kUsage, kHelp);
        // Help succeeds only if flushing standard output does.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (arguments.empty()) {
        std::printf("Quorix: the client's window is not part of this build\n%s", kUsage);
        return 0;
    }
    // Anything not understood prints the usage on standard error and returns 2.
    std::fprintf(stderr, "%s", kUsage);
    return 2;
}
