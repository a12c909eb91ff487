// Quorix: the store's desktop client (the executable of Quorix.app).
//
//   Quorix -silentLaunch   prepare the environment and exit (what the installer runs)
//
// The client's window, its agent and the management services the agent hosts arrive with
// later work; until then every other start says so and exits.
#include <cstdio>
#include <cstring>

#include "DesktopClient/AFXSilentLaunch.h"
#include "Platform/Foundation/Log.h"

int main(int argc, char** argv) {
    pf::Log::setPrefix("<Quorix>            ");
    const bool silent = argc == 2 && std::strcmp(argv[1], AFXSilentLaunch::kArgument) == 0;
    if (!silent) {
        std::fprintf(stderr, "Quorix: only %s is available in this build (the client's window and agent come later)\n",
                     AFXSilentLaunch::kArgument);
        return argc == 1 ? 0 : 2;
    }
    pf::Ref<pf::Error> error;
    if (!AFXSilentLaunch::prepareEnvironment(&error)) {
        PF_LOG_ERROR("Silent launch failed: %@", error);
        return 1;
    }
    PF_LOG_INFO("Silent launch finished");
    return 0;
}
