// The IPC layer between two processes against a raw Unix-socket ping-pong written here as the
// reference: a 4-byte length and the payload one way, the same bytes back. The serving side
// is this program started again as a child (--serve-ours / --serve-raw), so both sides run
// under the same CPU affinity, which the comparison scripts set with taskset.
//   roundtrip_*   one call at a time; the next call leaves once the previous reply is in
//                 (ours chains them from the reply handler, as asynchronous code does)
//   roundtrip_ours_sync   the same with the blocking callSync, which wakes the caller's thread
//   throughput_*  up to kWindow calls in flight
//   notify_three_observers  notifications posted per second, each reaching 3 observing processes
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/IPC/Connection.h"
#include "Platform/IPC/DistributedNotificationCenter.h"
#include "Platform/IPC/ExportedObject.h"
#include "Platform/IPC/Listener.h"

// Passed to posix_spawn, so each child inherits this process's environment, including
// QUORIX_RUNTIME_DIR set in main.
extern char** environ;

namespace {

using namespace pf;

// Each throughput iteration sends ten batches, that is 10,000 calls.
constexpr int kBatch = 1000;     // round trips per benchmark iteration
constexpr int kWindow = 64;      // calls in flight in the throughput runs
constexpr int kNotifications = 1000;
const std::string kPayload = "0123456789abcdef";  // the small message: 16 bytes
const char* const kEcho = "echo:reply:";

// The server sets this interface as exported on each accepted connection, and the client sets it
// as remote on its connection.
Interface echoInterface() {
    Interface interface("Echo");
    interface.addMethod(kEcho, 1, 1);
    return interface;
}

// --- the child processes -------------------------------------------------------------

bool readFully(int fd, void* buffer, std::size_t size) {
    // Loops until size bytes have arrived. It returns false on end of stream or on any read error.
    auto* bytes = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t count = ::read(fd, bytes, size);
        if (count <= 0) return false;
        bytes += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

bool writeFully(int fd, const void* buffer, std::size_t size) {
    const auto* bytes = static_cast<const char*>(buffer);
    while (size > 0) {
        const ssize_t count = ::write(fd, bytes, size);
        if (count <= 0) return false;
        bytes += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

// Child's constructor blocks on this single byte. A benchmark therefore starts only once the child
// is listening or observing.
void announceReady() {
    const char ready = 'r';
    writeFully(STDOUT_FILENO, &ready, 1);
}

int serveRaw(const char* path) {
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying at most size-1 bytes into the zero-initialised address keeps sun_path terminated.
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    ::unlink(path);  // left by the previous run's server
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0) return 1;
    announceReady();
    for (;;) {
        // Serves one client at a time. After that peer closes, it goes back to accept.
        const int peer = ::accept(listener, nullptr, nullptr);
        // Echo every complete message back, each with one write; read what is there.
        std::vector<char> buffer(1 << 16);
        std::size_t held = 0;
        for (;;) {
            const ssize_t count = ::read(peer, buffer.data() + held, buffer.size() - held);
            if (count <= 0) break;
            held += static_cast<std::size_t>(count);
            std::size_t offset = 0;
            // Scans for complete frames. With 45 bytes held and 20-byte frames (4 + 16), offset
            // moves 0 → 20 → 40; the 40 bytes are echoed in one write and the 5 left over move to
            // the front.
            while (held - offset >= 4) {
                std::uint32_t length = 0;
                // The length is in host byte order, as the client wrote it with memcpy on the same
                // machine.
                std::memcpy(&length, buffer.data() + offset, 4);
                if (held - offset < 4 + length) break;
                offset += 4 + length;
            }
            // Frames go back unchanged, length prefix included, so the reply has the client's
            // framing.
            if (offset > 0 && !writeFully(peer, buffer.data(), offset)) break;
            std::memmove(buffer.data(), buffer.data() + offset, held - offset);
            held -= offset;
        }
        ::close(peer);
    }
}

class EchoDelegate : public ListenerDelegate {
public:
    EchoDelegate() {
        // The reply is the first argument, unchanged.
        object_->on(kEcho, [](const Array& arguments, Reply reply) { reply({arguments[0]}); });
    }
    // Each connection is given the interface and the shared object, and is resumed, before it is
    // accepted.
    bool shouldAcceptNewConnection(Listener&, const Ref<Connection>& connection) override {
        connection->setExportedInterface(echoInterface());
        connection->setExportedObject(object_);
        connection->resume();
        return true;
    }

private:
    std::shared_ptr<ExportedObject> object_ = std::make_shared<ExportedObject>();
};

int serveOurs(const char* name) {
    auto listener = Listener::makeWithServiceName(name);
    if (!listener) return 1;
    auto delegate = std::make_shared<EchoDelegate>();
    listener->setDelegate(delegate);
    listener->resume();
    announceReady();
    // Never returns; the parent's Child destructor kills the process.
    for (;;) ::pause();
}

int observe() {
    auto& center = DistributedNotificationCenter::defaultCenter();
    std::atomic<long> seen{0};
    auto token = center.addObserver("bench.note", std::nullopt, DispatchQueue::makeSerial("observer"),
                                    [&](const DistributedNotification& note) {
                                        ++seen;
                                        // In a batch, only the final notification sets "last". The
                                        // observer answers it with "bench.ack", carrying its own
                                        // pid.
                                        if (note.userInfo["last"].boolValue()) {
                                            center.post("bench.ack", std::to_string(::getpid()));
                                        }
                                    });
    announceReady();
    for (;;) ::pause();
}

// A child started as this program with one of the flags above, killed with the benchmarks.
struct Child {
    pid_t pid = -1;
    Child(std::vector<std::string> arguments) {
        // The child's stdout becomes the write end of this pipe, so announceReady reaches the
        // parent.
        int ready[2];
        if (::pipe(ready) != 0) std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
        std::vector<char*> argv{const_cast<char*>("/proc/self/exe")};
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        // /proc/self/exe starts this same executable again; the arguments choose the child's mode
        // in main.
        if (::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ) != 0) std::abort();
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        char byte;
        if (!readFully(ready[0], &byte, 1)) std::abort();
        ::close(ready[0]);
    }
    // SIGKILL followed by waitpid ends the child and reaps it.
    ~Child() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

// Set by main before any benchmark runs.
std::string scratch;  // the runtime folder and the raw socket live here

// --- ours ------------------------------------------------------------------------------

struct OursClient {
    // Members are initialised in declaration order, so the server has announced readiness before
    // the connection below is made.
    Child server{{"--serve-ours", "bench.echo"}};
    Ref<Connection> connection = [] {
        auto connection = Connection::makeWithServiceName("bench.echo");
        connection->setRemoteInterface(echoInterface());
        connection->resume();
        return connection;
    }();
    // Any failed call aborts the whole run.
    RemoteProxy proxy = connection->remoteProxy([](Ref<Error> error) {
        std::fprintf(stderr, "call failed: %s\n", error->description().c_str());
        std::abort();
    });
    // The connection is invalidated in the destructor body, before the members (and with them the
    // server child) are destroyed.
    ~OursClient() { connection->invalidate(); }
};

void roundtrip_ours(benchmark::State& state) {
    OursClient client;
    const Array arguments{kPayload};
    DispatchSemaphore done;
    int remaining = 0;
    // Each reply sends the next call until remaining reaches zero. With kBatch = 1000, the 1000th
    // reply signals instead of calling again.
    std::function<void(Array)> next = [&](Array) {
        if (--remaining == 0) {
            done.signal();
            return;
        }
        client.proxy.call(kEcho, arguments, next);
    };
    for (auto _ : state) {
        remaining = kBatch;
        // Only the first call of a batch leaves from the benchmark thread; the rest leave from
        // reply handlers.
        client.proxy.call(kEcho, arguments, next);
        done.wait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void roundtrip_ours_sync(benchmark::State& state) {
    OursClient client;
    const Array arguments{kPayload};
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(client.proxy.callSync(kEcho, arguments));
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void throughput_ours(benchmark::State& state) {
    OursClient client;
    const Array arguments{kPayload};
    DispatchSemaphore done;
    int sent = 0, answered = 0, total = 0;
    // Replies arrive on the connection's queue, one at a time: each sends the next call.
    std::function<void(Array)> next = [&](Array) {
        // With total = 10,000, the 64 opening calls are followed by 9,936 more from handlers. The
        // 10,000th reply signals.
        if (++answered == total) {
            done.signal();
        } else if (sent < total) {
            ++sent;
            client.proxy.call(kEcho, arguments, next);
        }
    };
    for (auto _ : state) {
        total = kBatch * 10;
        answered = 0;
        sent = kWindow;
        // Replies run on this same queue, so issuing the opening window through sync keeps
        // handlers from touching sent and answered while it is sent.
        client.connection->queue()->sync([&] {
            for (int i = 0; i < kWindow; ++i) client.proxy.call(kEcho, arguments, next);
        });
        done.wait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch * 10);
}

// --- the reference ---------------------------------------------------------------------

struct RawClient {
    // Declared before server and fd, so the socket path exists, and the server listens on it,
    // before fd connects.
    std::string path = scratch + "/raw.socket";
    Child server{{"--serve-raw", path}};
    int fd = [this] {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
        return socket;
    }();
    // Built once: a 4-byte host-order length of 16, then the payload, 20 bytes in all.
    std::vector<char> message = [] {
        std::vector<char> bytes(4 + kPayload.size());
        const auto length = static_cast<std::uint32_t>(kPayload.size());
        std::memcpy(bytes.data(), &length, 4);
        std::memcpy(bytes.data() + 4, kPayload.data(), kPayload.size());
        return bytes;
    }();
    ~RawClient() { ::close(fd); }

    void send() {
        if (!writeFully(fd, message.data(), message.size())) std::abort();
    }
    // One reply: a read takes whatever has arrived; replies that came along wait in `held`.
    void receive() {
        for (;;) {
            if (held >= 4) {
                std::uint32_t length = 0;
                std::memcpy(&length, buffer.data(), 4);
                // With two replies held (40 bytes), the first 20 are consumed and the next 20 move
                // to the front for the following call.
                if (held >= 4 + length) {
                    benchmark::DoNotOptimize(buffer.data());
                    std::memmove(buffer.data(), buffer.data() + 4 + length, held - 4 - length);
                    held -= 4 + length;
                    return;
                }
            }
            const ssize_t count = ::read(fd, buffer.data() + held, buffer.size() - held);
            // End of stream or an error here means the server is gone, and the run aborts.
            if (count <= 0) std::abort();
            held += static_cast<std::size_t>(count);
        }
    }
    std::vector<char> buffer = std::vector<char>(1 << 16);
    std::size_t held = 0;
};

void roundtrip_raw(benchmark::State& state) {
    RawClient client;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            client.send();
            client.receive();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void throughput_raw(benchmark::State& state) {
    RawClient client;
    for (auto _ : state) {
        // The same window: kWindow out, then one reply in and one more out, until all are back.
        for (int i = 0; i < kWindow; ++i) client.send();
        // This loop makes 9,936 receive-and-send pairs; the final loop takes the last 64 replies,
        // so 10,000 go each way.
        for (int i = kWindow; i < kBatch * 10; ++i) {
            client.receive();
            client.send();
        }
        for (int i = 0; i < kWindow; ++i) client.receive();
    }
    state.SetItemsProcessed(state.iterations() * kBatch * 10);
}

// --- notifications ---------------------------------------------------------------------

void notify_three_observers(benchmark::State& state) {
    std::vector<std::unique_ptr<Child>> observers;
    // Each Child constructor waits for readiness, so all three observers are in place before
    // timing starts.
    for (int i = 0; i < 3; ++i) observers.push_back(std::make_unique<Child>(std::vector<std::string>{"--observe"}));
    auto& center = DistributedNotificationCenter::defaultCenter();
    DispatchSemaphore acknowledged;
    auto token = center.addObserver("bench.ack", std::nullopt, nullptr, [&](const DistributedNotification&) {
        acknowledged.signal();
    });
    const Dictionary body{{Value("value"), Value(kPayload)}};
    const Dictionary last{{Value("value"), Value(kPayload)}, {Value("last"), Value(true)}};
    for (auto _ : state) {
        // 999 plain notifications and one marked "last" make kNotifications. The iteration ends
        // once all three observers have acknowledged the last one.
        for (int i = 1; i < kNotifications; ++i) center.post("bench.note", "work", body);
        center.post("bench.note", "work", last);
        for (int i = 0; i < 3; ++i) acknowledged.wait();
    }
    state.SetItemsProcessed(state.iterations() * kNotifications);
}

}  // namespace

BENCHMARK(roundtrip_ours)->UseRealTime();
BENCHMARK(roundtrip_ours_sync)->UseRealTime();
BENCHMARK(roundtrip_raw)->UseRealTime();
BENCHMARK(throughput_ours)->UseRealTime();
BENCHMARK(throughput_raw)->UseRealTime();
BENCHMARK(notify_three_observers)->UseRealTime();

int main(int argc, char** argv) {
    // Child modes are checked before benchmark::Initialize, so their flags never reach the
    // benchmark argument parser.
    if (argc == 3 && std::strcmp(argv[1], "--serve-raw") == 0) return serveRaw(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--serve-ours") == 0) return serveOurs(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "--observe") == 0) return observe();
    char folder[] = "/tmp/qx-bench-ipc-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return 1;
    scratch = folder;
    ::setenv("QUORIX_RUNTIME_DIR", (scratch + "/run").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    // The error_code overload reports failure instead of throwing, so cleanup problems do not
    // change the exit status.
    std::filesystem::remove_all(scratch, ignored);
    return 0;
}
