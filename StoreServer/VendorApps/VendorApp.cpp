// The vendor apps of the development store's catalogue: a small program that says it
// started, under the name and version of the bundle it runs from, and exits — or, with
// --stay, stays up until SIGTERM or SIGINT (for tests that need a running app).
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Platform/System/Bundle.h"

int main(int argc, char** argv) {
    const bool stay = argc == 2 && std::strcmp(argv[1], "--stay") == 0;
    if (argc > 1 && !stay) {
        std::fprintf(stderr, "usage: %s [--stay]\n", argv[0]);
        return 2;
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const auto bundle = pf::Bundle::mainBundle();
    const std::string name = bundle->stringForInfoDictionaryKey("CFBundleDisplayName").value_or("Vendor app");
    const std::string version = bundle->stringForInfoDictionaryKey("CFBundleShortVersionString").value_or("?");
    std::printf("%s %s started\n", name.c_str(), version.c_str());
    std::fflush(stdout);
    if (!stay) return 0;
    int received = 0;
    sigwait(&stopSignals, &received);
    std::printf("%s stopped\n", name.c_str());
    return 0;
}
