// Quorix: the store's desktop client (the executable of Quorix.app). What each start does is
// AFXDesktopClientCommandLine's: the silent launch the installer runs, the discovery pages it
// opens, signing a customer in and out, and the uninstallation.
#include <string>
#include <vector>

#include "DesktopClient/AFXDesktopClientCommandLine.h"
#include "DesktopClient/AFXLogging.h"
#include "Platform/Foundation/Log.h"

int main(int argc, char** argv) {
    AFXSetupLogger("Quorix");
    return AFXDesktopClientCommandLine::run(std::vector<std::string>(argv + 1, argv + argc));
}
