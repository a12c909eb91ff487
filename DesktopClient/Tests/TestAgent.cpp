// The agent of the agent tests: a bundle like QuorixAgent.app whose services are the IPC
// test service, served under the names its launch-agent property list lists, with the
// agent's own life (AFXAgentServer: stop signals, idle exit).
//   TestAgent -xpcServer
#include <cstring>

#include "DesktopClient/AFXAgentListenerService.h"
#include "DesktopClient/AFXAgentServer.h"
#include "Platform/IPC/Tests/TestService.h"
#include "Platform/System/Bundle.h"
#include "Platform/System/PropertyList.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

int main(int argc, char** argv) {
    AFXAgentServer::blockStopSignals();
    if (argc != 2 || std::strcmp(argv[1], AFXAgentServer::kServerArgument) != 0) return 2;
    const auto bundle = pf::Bundle::mainBundle();
    const std::string label = bundle->bundleIdentifier().value_or("");
    const auto plistPath = bundle->pathForResource(label, "plist");
    const auto plist = plistPath ? pf::PropertyList::readFile(*plistPath) : std::nullopt;
    const pf::Dictionary* names = plist && plist->dictionary() ? (*plist->dictionary())["MachServices"].dictionary() : nullptr;
    if (!names) return 3;

    std::vector<std::unique_ptr<AFXAgentHostedService>> services;
    for (const auto& [key, unused] : *names) {
        const std::string name = key.string() ? *key.string() : "";
        pf::Ref<pf::Error> error;
        auto listener = pf::Listener::makeWithServiceName(name, &error);
        if (!listener) {
            KT_LOG_ERROR("Cannot serve %@: %@", name, error);
            return 1;
        }
        auto delegate = std::make_shared<pf::test::TestServiceDelegate>();
        listener->setDelegate(delegate);
        listener->resume();
        services.push_back(std::make_unique<AFXAgentListenerService>(std::move(listener), std::move(delegate)));
    }
    return AFXAgentServer::run(std::move(services), {label, AFXAgentServer::idleTimeoutFromEnvironment()});
}
