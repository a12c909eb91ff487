#include "DesktopClient/AFXDesktopClientCommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>

#include "DesktopClient/AFXDesktopClientUninstaller.h"
#include "DesktopClient/AFXSilentLaunch.h"
#include "DesktopClient/Services/AFXEnvironmentApps.h"
#include "DesktopClient/Services/AFXSignedInCustomer.h"
#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/Foundation/URL.h"
#include "Platform/System/Bundle.h"
#include "SpecificTools/Customer/AFXStoreURLs.h"
#include "SpecificTools/Environment/AFXDefaultEnvironmentID.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

namespace {

using namespace std::chrono_literals;

// How long a command waits for the store before it gives up.
constexpr auto kStoreWait = 60s;

// The query of a discovery URL, decoded; nullopt for another URL.
std::optional<std::map<std::string, std::string>> discoveryQuery(const std::string& text) {
    const auto url = pf::URL::fromString(text);
    if (!url || url->scheme() != AFXURLSchemeDesktopClient || url->host() != AFXURLCommandOpenAppsDiscovery) return std::nullopt;
    std::map<std::string, std::string> fields;
    std::string_view query = url->query().value_or("");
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

pf::Ref<AFXEnvironment> currentEnvironment() {
    const auto apps = AFXEnvironmentApps::forEnvironmentID(pf::make<AFXDefaultEnvironmentID>());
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

int openDiscoveryPage(const std::string& url) {
    std::string appName;
    if (const auto appID = AFXDesktopClientCommandLine::discoveryAppID(url)) {
        const auto apps = AFXEnvironmentApps::forEnvironmentID(pf::make<AFXDefaultEnvironmentID>());
        const auto app = waitFor<KTValueOrError<pf::Ref<AFXCodedApp>>>(
            [&](auto done) { apps->fetchAppWithID(*appID, [done](const auto& result) { done(result); }); });
        if (app && app->hasValue()) appName = app->value()->name_.value_or("");
    }
    const auto description = AFXDesktopClientCommandLine::discoveryDescription(url, appName);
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
    if (const char* given = std::getenv("QUORIX_PASSWORD"); given && *given) password = given;
    else std::getline(std::cin, password);
    const auto environment = currentEnvironment();
    if (!environment) return 1;
    const auto customer = waitFor<KTValueOrError<pf::Ref<AFXCustomer>>>([&](auto done) {
        AFXSignedInCustomer::signIn(email, password, environment, [done](const auto& result) { done(result); });
    });
    if (!customer || !customer->hasValue()) {
        std::fprintf(stderr, "Quorix: %s was not signed in: %s\n", email.c_str(),
                     customer ? customer->error()->localizedDescription().c_str() : "the store did not answer");
        return 1;
    }
    std::printf("Signed in as %s\n", email.c_str());
    return 0;
}

int uninstall() {
    const auto bundle = pf::Bundle::mainBundle();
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
    if (!AFXSilentLaunch::prepareEnvironment(&error) || !AFXSilentLaunch::prepareAgent(&error)) {
        KT_LOG_ERROR("Silent launch failed: %@", error);
        return 1;
    }
    KT_LOG_INFO("Silent launch finished");
    return 0;
}

}  // namespace

std::optional<std::int64_t> AFXDesktopClientCommandLine::discoveryAppID(const std::string& url) {
    const auto fields = discoveryQuery(url);
    if (!fields) return std::nullopt;
    const auto found = fields->find("app_id");
    if (found == fields->end()) return std::nullopt;
    char* end = nullptr;
    const long long appID = std::strtoll(found->second.c_str(), &end, 10);
    return end && *end == '\0' && appID > 0 ? std::optional<std::int64_t>(appID) : std::nullopt;
}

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
    if (arguments.size() == 1 && arguments[0].starts_with(std::string(AFXURLSchemeDesktopClient) + ":"))
        return openDiscoveryPage(arguments[0]);
    constexpr const char* kUsage =
        "usage: Quorix -silentLaunch | quorixdiscovery://… | --sign-in <e-mail> | --sign-out | --uninstall\n";
    if (arguments.empty() || arguments[0] == "--help") {
        std::printf("Quorix: the client's window is not part of this build\n%s", kUsage);
        return 0;
    }
    std::fprintf(stderr, "%s", kUsage);
    return 2;
}
