// qx-identification-probe [--uid <n>]: prints the analytics identity of a fresh process,
//   system-identifier=<…>
//   user-identifier=<…>
//   login=<…>
// With --uid (run as root) it first becomes that user, with the user's primary group and
// no supplementary groups, so a test can see what an unprivileged user reads. Exit status
// 2 when the user can't be taken on.
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string_view>

#include "SpecificTools/Analytics/AFXAnalyticsIdentification.h"

namespace {

bool becomeUser(uid_t uid) {
    const passwd* entry = ::getpwuid(uid);
    const gid_t gid = entry ? entry->pw_gid : static_cast<gid_t>(uid);
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
        return false;
    // Changing user makes the process undumpable, which keeps the leak checker of sanitized
    // builds from inspecting its own threads.
    ::prctl(PR_SET_DUMPABLE, 1);
    return ::getuid() == uid && ::geteuid() == uid;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--uid") {
        const std::string_view text = argv[2];
        uid_t uid = 0;
        const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), uid);
        if (problem != std::errc() || end != text.data() + text.size() || !becomeUser(uid)) {
            std::fprintf(stderr, "qx-identification-probe: cannot become user %s\n", argv[2]);
            return 2;
        }
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: qx-identification-probe [--uid <n>]\n");
        return 2;
    }
    const auto identification = AFXAnalyticsIdentification::make("Probe");
    const passwd* entry = ::getpwuid(::getuid());
    std::printf("system-identifier=%s\nuser-identifier=%s\nlogin=%s\n",
                identification->systemIdentifier().c_str(),
                identification->userIdentifier().c_str(),
                entry && entry->pw_name ? entry->pw_name : "");
    return 0;
}
