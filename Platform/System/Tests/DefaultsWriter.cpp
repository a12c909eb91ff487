// Writes keys into a user-defaults domain from a separate process, for UserDefaultsTests:
//   qx-defaults-writer <domain> <key-prefix> <count> [value-size]
// sets <prefix>0 … <prefix><count-1> one write at a time (count -1: until killed), each to
// a string of value-size characters, and prints each index once its write has returned.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Platform/System/UserDefaults.h"

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    auto defaults = pf::UserDefaults::withSuiteName(argv[1]);
    if (!defaults) return 2;
    const std::string prefix = argv[2];
    const long count = std::strtol(argv[3], nullptr, 10);
    const std::size_t size = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 8;
    for (long i = 0; count < 0 || i < count; ++i) {
        const std::string value = std::to_string(i) + ":" + std::string(size, 'v');
        pf::Ref<pf::Error> error;
        if (!defaults->setObject(pf::Value(value), prefix + std::to_string(i), &error)) {
            std::fprintf(stderr, "%s\n", error->description().c_str());
            return 1;
        }
        std::printf("%ld\n", i);
        std::fflush(stdout);
    }
    return 0;
}
