// QuorixAgent: the desktop client's agent (the executable of QuorixAgent.app, which the
// client carries and installs outside its own bundle).
//
//   QuorixAgent -xpcServer   serve the management services until SIGTERM, or until no client
//                            has been connected for the idle period (see AFXAgentServer)
//
// The agent is started by the first connection to one of its services (its launch-agent
// registration names them), never by hand.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "DesktopClient/AFXAgentConfiguration.h"
#include "DesktopClient/AFXAgentServer.h"
#include "DesktopClient/AFXDesktopProxySettings.h"
#include "DesktopClient/AFXAgentServices.h"
#include "DesktopClient/AFXLogging.h"
#include "Platform/System/Bundle.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

int main(int argc, char** argv) {
    AFXAgentServer::blockStopSignals();
    // A file that reaches the size limit fails its write (EFBIG), which the work at hand
    // reports as a disk failure; it never ends the agent.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc != 2 || std::strcmp(argv[1], AFXAgentServer::kServerArgument) != 0) {
        std::fprintf(stderr, "usage: QuorixAgent %s\n", AFXAgentServer::kServerArgument);
        return 2;
    }
    // Before anything reads a setting: only the silent launch's configuration counts.
    AFXAgentConfiguration::applyToThisProcess();
    AFXDesktopProxySettings::applyToThisProcess();
    AFXSetupLogger("QuorixAgent");
    pf::Ref<pf::Error> error;
    auto services = AFXAgentMakeHostedServices(&error);
    if (error) {
        KT_LOG_ERROR("The agent cannot serve: %@", error);
        return 1;
    }
    AFXAgentServer::Options options;
    options.label = pf::Bundle::mainBundle()->bundleIdentifier().value_or("com.quorix.DesktopClient.QuorixAgent");
    options.idleTimeout = AFXAgentServer::idleTimeoutFromEnvironment();
    return AFXAgentServer::run(std::move(services), options);
}
