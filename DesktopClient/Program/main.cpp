// Quorix: the store's desktop client (the executable of Quorix.app).
//
//   Quorix -silentLaunch   prepare the environment and the agent, then exit (what the
//                          installer runs); the agent starts on the first connection to
//                          one of its services
//
// The client's window arrives with later work; until then every other start says so and exits.
#include <cstdio>
#include <cstring>

#include "DesktopClient/AFXLogging.h"
#include "DesktopClient/AFXSilentLaunch.h"
#include "Platform/Foundation/Log.h"

int main(int argc, char** argv) {
    AFXSetupLogger("Quorix");
    const bool silent = argc == 2 && std::strcmp(argv[1], AFXSilentLaunch::kArgument) == 0;
    if (!silent) {
        std::fprintf(stderr, "Quorix: only %s is available in this build (the client's window comes later)\n",
                     AFXSilentLaunch::kArgument);
        return argc == 1 ? 0 : 2;
    }
    pf::Ref<pf::Error> error;
    if (!AFXSilentLaunch::prepareEnvironment(&error) || !AFXSilentLaunch::prepareAgent(&error)) {
        PF_LOG_ERROR("Silent launch failed: %@", error);
        return 1;
    }
    PF_LOG_INFO("Silent launch finished");
    return 0;
}
