// The other process of the IPC tests. Modes:
//   serve <service>                      serve the test service; prints "ready <pid>"
//   serve-starved <service>              serve it while accepting fails for want of
//                                        descriptors: prints "starved", then, once accepting
//                                        has failed and a second passed, "failures <n>"
//   client <service> <calls> <window>    echo calls, at most <window> in flight; prints
//                                        "done <good> <bad>" and exits 0 when all came back right
//   endpoint-client <fd>                 connect to the endpoint on inherited descriptor <fd>
//   named-client <service>               call the named service once
//   observe <name|*> <object|*> <count>  print "got <name> <object> <value>" for <count>
//                                        distributed notifications, after printing "ready"
// The two *-client modes exit with the IPC error code the call failed with (0: it worked).
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Dispatch/DispatchGroup.h"
#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/IPC/Connection.h"
#include "Platform/IPC/DistributedNotificationCenter.h"
#include "Platform/IPC/IPCError.h"
#include "Platform/IPC/Listener.h"
#include "Platform/IPC/Tests/TestService.h"

using namespace pf;
using namespace pf::test;

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

[[noreturn]] void sleepForever() {
    for (;;) ::pause();
}

int serve(const std::string& name) {
    Ref<Error> error;
    auto listener = Listener::makeWithServiceName(name, &error);
    if (!listener) {
        say("failed " + error->description());
        return 1;
    }
    auto state = std::make_shared<TestServiceState>();
    state->announceHang = true;
    auto delegate = std::make_shared<TestServiceDelegate>(state);
    listener->setDelegate(delegate);
    listener->resume();
    say("ready " + std::to_string(::getpid()));
    sleepForever();
}

bool waitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 600; ++i) {
        if (condition()) return true;
        ::usleep(100'000);
    }
    return false;
}

// From now on, in every thread of this process, accepting a connection fails as if the
// process had run out of descriptors. (Really running out would also stop the sanitizers,
// which need descriptors of their own.)
bool makeAcceptRunOutOfDescriptors() {
#if defined(__x86_64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_accept4, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EMFILE),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &filter) == 0;
}

int serveStarved(const std::string& name) {
    Ref<Error> error;
    auto listener = Listener::makeWithServiceName(name, &error);
    if (!listener) {
        say("failed " + error->description());
        return 1;
    }
    auto delegate = std::make_shared<TestServiceDelegate>();
    listener->setDelegate(delegate);
    listener->resume();
    if (!makeAcceptRunOutOfDescriptors()) {
        say("failed to filter accept: " + std::string(std::strerror(errno)));
        return 1;
    }
    say("starved");
    if (!waitUntil([&] { return listener->acceptFailureCount() > 0; })) return 1;
    ::sleep(1);
    say("failures " + std::to_string(listener->acceptFailureCount()));
    sleepForever();
}

int client(const std::string& name, long calls, long window) {
    auto connection = Connection::makeWithServiceName(name);
    connection->setRemoteInterface(testServiceInterface());
    connection->resume();
    DispatchSemaphore slots(window);
    DispatchGroup group;
    std::atomic<long> good{0}, bad{0};
    const auto proxy = connection->remoteProxy([&](Ref<Error> error) {
        if (bad.fetch_add(1) == 0) say("error " + error->description());
        slots.signal();
        group.leave();
    });
    const std::string prefix = std::to_string(::getpid()) + "-";
    for (long i = 0; i < calls; ++i) {
        slots.wait();
        group.enter();
        std::string text = prefix + std::to_string(i);
        proxy.call(kEcho, {text}, [&, text](Array reply) {
            (reply[0] == Value(text) ? good : bad).fetch_add(1);
            slots.signal();
            group.leave();
        });
    }
    group.wait();
    connection->invalidate();
    say("done " + std::to_string(good.load()) + " " + std::to_string(bad.load()));
    return good.load() == calls ? 0 : 1;
}

int exitCodeOf(const Ref<Error>& error) {
    if (!error) return 0;
    return error->domain() == kIPCErrorDomain ? static_cast<int>(error->code()) : 99;
}

int endpointClient(int fd) {
    auto endpoint = Endpoint::make(FileDescriptor(fd));
    if (!endpoint) return 98;
    auto connection = Connection::makeWithEndpoint(endpoint);
    connection->setRemoteInterface(callbackInterface());
    connection->resume();
    Ref<Error> error;
    connection->remoteProxy().callSync(kPing, {"hello"}, &error);
    // The refusal itself is the underlying error of the invalidation.
    if (error && error->underlyingError()) error = error->underlyingError();
    return exitCodeOf(error);
}

int namedClient(const std::string& name) {
    auto connection = Connection::makeWithServiceName(name);
    connection->setRemoteInterface(testServiceInterface());
    connection->resume();
    Ref<Error> error;
    connection->remoteProxy().callSync(kEcho, {"hello"}, &error);
    return exitCodeOf(error);
}

int observe(const std::string& name, const std::string& object, long count) {
    auto& center = DistributedNotificationCenter::defaultCenter();
    DispatchSemaphore finished;
    std::atomic<long> seen{0};
    auto token = center.addObserver(name == "*" ? std::string() : name,
                                    object == "*" ? std::optional<std::string>() : std::optional<std::string>(object),
                                    DispatchQueue::makeSerial("observer"), [&](const DistributedNotification& note) {
                                        say("got " + note.name + " " + note.object.value_or("-") + " " +
                                            note.userInfo["value"].description());
                                        if (seen.fetch_add(1) + 1 == count) finished.signal();
                                    });
    if (!token.isValid()) {
        say("failed");
        return 1;
    }
    say("ready");
    finished.wait();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc == 3) return serve(argv[2]);
    if (mode == "serve-starved" && argc == 3) return serveStarved(argv[2]);
    if (mode == "client" && argc == 5) return client(argv[2], std::atol(argv[3]), std::atol(argv[4]));
    if (mode == "endpoint-client" && argc == 3) return endpointClient(std::atoi(argv[2]));
    if (mode == "named-client" && argc == 3) return namedClient(argv[2]);
    if (mode == "observe" && argc == 5) return observe(argv[2], argv[3], std::atol(argv[4]));
    std::fprintf(stderr, "usage: see the comment at the top of IpcPeer.cpp\n");
    return 2;
}
