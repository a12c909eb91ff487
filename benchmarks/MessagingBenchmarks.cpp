// The messaging layer between two processes.
//   request_ours    a management request carrying an environment and an app record, through
//                   the client adaptor to the server adaptor of a service in another process
//                   and its response back, one after another
//   request_dbus    the same payload as a D-Bus method call with sd-bus through a private
//                   dbus-daemon, marshalled by hand to and from the same objects on both sides
//   reports_ours    reports per second reaching a request's report handler
//   reports_raw     the same report objects as one-way messages of the platform's IPC layer
// The serving sides are this program started again as a child (--serve-ours, --serve-raw,
// --serve-dbus <address>).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/IPC/Connection.h"
#include "Platform/IPC/ExportedObject.h"
#include "Platform/IPC/Listener.h"
#include "SpecificTools/Environment/AFXEndpoint.h"
#include "SpecificTools/Environment/AFXEndpointsManifest.h"
#include "SpecificTools/Environment/AFXEnvironment.h"
#include "SpecificTools/Environment/AFXEnvironmentID.h"
#include "SpecificTools/Interprocess/AFXEnvironmentServiceID.h"
#include "SpecificTools/Interprocess/AFXInterprocessReport.h"
#include "SpecificTools/Interprocess/AFXRegularInterprocessClientAdaptor.h"
#include "SpecificTools/Interprocess/AFXRegularInterprocessServerAdaptor.h"
#include "SpecificTools/Model/AFXCodedModelObject.h"

// posix_spawn is given environ, so each child inherits the HOME, XDG_DATA_HOME and QUORIX_*
// variables that main sets before any benchmark runs.
extern char** environ;

namespace {

// Both request benchmarks report items per second as completed round trips.
constexpr int kRequests = 200;   // requests per benchmark iteration
constexpr int kReports = 10000;  // reports per benchmark iteration
// The client and server adaptors must use the same service name to find each other.
const char* const kService = "com.quorix.bench.Messaging";

// --- the payload -------------------------------------------------------------------------

class BenchAppRecord : public AFXCodedModelObject {
    // A payload with integer, string, boolean and floating-point fields, so each transport carries
    // every kind of value.
    KT_DECLARE_REFLECTED_CLASS(BenchAppRecord)

public:
    std::int64_t appID_ = 0, build_ = 0, size_ = 0;
    std::string bundleIdentifier_, name_, version_, installedPath_, channel_, vendor_, archiveURL_;
    bool installed_ = false;
    double updatedAt_ = 0;
};
// The property names here are the same keys that appendApp writes and readApp matches on the D-Bus
// side.
KT_DEFINE_REFLECTED_CLASS(BenchAppRecord, AFXCodedModelObject, p.property("appID", &BenchAppRecord::appID_);
                          p.property("bundleIdentifier", &BenchAppRecord::bundleIdentifier_);
                          p.property("name", &BenchAppRecord::name_); p.property("version", &BenchAppRecord::version_);
                          p.property("build", &BenchAppRecord::build_);
                          p.property("installedPath", &BenchAppRecord::installedPath_);
                          p.property("size", &BenchAppRecord::size_); p.property("installed", &BenchAppRecord::installed_);
                          p.property("updatedAt", &BenchAppRecord::updatedAt_);
                          p.property("channel", &BenchAppRecord::channel_); p.property("vendor", &BenchAppRecord::vendor_);
                          p.property("archiveURL", &BenchAppRecord::archiveURL_);)

class BenchResponse : public AFXInterprocessResponse {
    KT_DECLARE_REFLECTED_CLASS(BenchResponse)

public:
    pf::Ref<BenchAppRecord> app_;
};
KT_DEFINE_REFLECTED_CLASS(BenchResponse, AFXInterprocessResponse, p.property("app", &BenchResponse::app_);)

class BenchReport : public AFXInterprocessReport {
    KT_DECLARE_REFLECTED_CLASS(BenchReport)

public:
    double progress_ = 0;
};
KT_DEFINE_REFLECTED_CLASS(BenchReport, AFXInterprocessReport, p.property("progress", &BenchReport::progress_);)

// Looks an app up in an environment: carries both, answers the app.
class BenchRequest : public AFXInterprocessRequest {
    KT_DECLARE_REFLECTED_CLASS(BenchRequest)

public:
    // Name BenchResponse as the answer class and BenchReport as the report class of this request.
    // benchClasses hands this request type to both adaptors.
    static const pf::Class& responseClass() { return BenchResponse::staticClass(); }
    static const pf::Class* reportClass() { return &BenchReport::staticClass(); }
    pf::Ref<AFXEnvironment> environment_;
    pf::Ref<BenchAppRecord> app_;
    std::int64_t reports_ = 0;  // reports to send before answering
};
KT_DEFINE_REFLECTED_CLASS(BenchRequest, AFXInterprocessRequest, p.property("environment", &BenchRequest::environment_);
                          p.property("app", &BenchRequest::app_); p.property("reports", &BenchRequest::reports_);)

AFXRequestClasses benchClasses() { return {AFXRequestClassInfo::of<BenchRequest>()}; }

// Dereferences the parsed URL without a check. It is given only fixed literals and strings that
// came back through D-Bus.
pf::URL url(const std::string& text) { return *pf::URL::fromString(text); }

// Builds the same environment for the in-house client and the D-Bus client, so both send equal
// payloads. It has four endpoints of mixed kinds, and its ID is derived from the manifest's origin
// URL.
pf::Ref<AFXEnvironment> makeEnvironment() {
    auto manifest = AFXEndpointsManifest::make();
    manifest->setName("Staging");
    manifest->setOriginURL(url("https://staging.example.com/endpoints.json"));
    manifest->setEndpointForCustomerAPI(AFXEndpoint::make(url("https://staging.example.com/customer/"), AFXEndpoint::kTypeNeedy));
    manifest->setEndpointForStoreAPI(AFXEndpoint::make(url("https://staging.example.com/store/"), AFXEndpoint::kTypeSelfSufficient));
    manifest->setEndpointForUsageReportingAPI(AFXEndpoint::make(url("https://staging.example.com/reporting/"), AFXEndpoint::kTypeNeedy));
    manifest->setEndpointForRecommendationsAPI(AFXEndpoint::make(url("https://staging.example.com/recommendations/"), AFXEndpoint::kTypeNeedy));
    return AFXEnvironment::make(AFXEnvironmentID::environmentIDWithManifestURL(manifest->originURL()), manifest);
}

// appID 217 is the value each receiving side checks after a round trip.
pf::Ref<BenchAppRecord> makeApp() {
    auto app = pf::make<BenchAppRecord>();
    app->appID_ = 217;
    app->bundleIdentifier_ = "com.tidewell.vavorav";
    app->name_ = "Tidewell Vavorav";
    app->version_ = "4.12.1";
    app->build_ = 4121;
    app->installedPath_ = "/home/user/Applications/Tidewell Vavorav.app";
    app->size_ = 48'213'004;
    app->installed_ = true;
    app->updatedAt_ = 1.76e9;
    app->channel_ = "release";
    app->vendor_ = "Tidewell Labs";
    app->archiveURL_ = "https://staging.example.com/store/apps/217/4121.zip";
    return app;
}

// --- processes ---------------------------------------------------------------------------

bool readByte(int fd) {
    char byte;
    return ::read(fd, &byte, 1) == 1;
}

// In a child, stdout is the ready pipe (see Child), so this single byte tells the parent that
// setup is finished. Aborts if the byte cannot be written.
void announceReady() {
    const char ready = 'r';
    if (::write(STDOUT_FILENO, &ready, 1) != 1) std::abort();
}

// A child started as this program with one of the flags above, killed with its benchmark.
struct Child {
    pid_t pid = -1;
    // The child's stdout is replaced by the write end of a pipe, and the parent keeps the read end
    // for waitUntilReady. By default the program is /proc/self/exe, which starts this same binary
    // again with a serving flag. The argv pointers point into `arguments`, which outlives the
    // posix_spawn call.
    explicit Child(std::vector<std::string> arguments, const char* program = "/proc/self/exe") {
        int ready[2];
        if (::pipe(ready) != 0) std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
        std::vector<char*> argv{const_cast<char*>(program)};
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ) != 0) std::abort();
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        readyFD = ready[0];
    }
    void waitUntilReady() {
        if (!readByte(readyFD)) std::abort();
    }
    // The serving loops never return, so the child is ended with SIGKILL and then reaped, so no
    // zombie is left behind.
    ~Child() {
        ::close(readyFD);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    int readyFD = -1;
};

// Set once in main to the scratch folder. PrivateBus builds its socket and config paths from it.
std::string scratch;

// --- ours --------------------------------------------------------------------------------

struct BenchService : AFXRegularInterprocessServerAdaptorDelegate {
    // Sends reports_ reports through reportHandler before answering, with progress i/n. For
    // example, report 2500 of 10000 carries 0.25. It sends no reports when the handler is empty.
    // The response echoes the request's app, so the client can check the round trip. reports_ours
    // counts the reports and then expects the full count once the response arrives.
    void regularInterprocessServerAdaptorPerformRequest(AFXRegularInterprocessServerAdaptor&,
                                                        const pf::Ref<AFXInterprocessRequest>& request,
                                                        AFXInterprocessRequest::ReportHandler reportHandler,
                                                        AFXInterprocessRequest::ResponseHandler responseHandler) override {
        const auto bench = std::static_pointer_cast<BenchRequest>(request);
        for (std::int64_t i = 0; reportHandler && i < bench->reports_; ++i) {
            auto report = pf::make<BenchReport>();
            report->progress_ = static_cast<double>(i) / static_cast<double>(bench->reports_);
            reportHandler(report);
        }
        auto response = pf::make<BenchResponse>();
        response->app_ = bench->app_;
        responseHandler(pf::Ref<AFXInterprocessResponse>(response));
    }
    void didEstablishConnectionOfRegularInterprocessServerAdaptor(AFXRegularInterprocessServerAdaptor&, const pf::UUID&) override {}
    void didLooseConnectionOfRegularInterprocessServerAdaptor(AFXRegularInterprocessServerAdaptor&, const pf::UUID&) override {}
};

// The local server keeps the adaptor alive. The process then sleeps until the parent kills it.
int serveOurs() {
    const auto delegate = std::make_shared<BenchService>();
    const auto server = AFXRegularInterprocessServerAdaptor::make(kService, benchClasses(), delegate);
    if (!server) return 1;
    announceReady();
    for (;;) ::pause();
}

// A client delegate that declines an integrity-violation prompt and agrees to termination. It
// ignores connection events.
struct NoDelegate : AFXRegularInterprocessClientAdaptorDelegate {
    void regularInterprocessClientAdaptorHandleSystemIntegrityViolation(AFXRegularInterprocessClientAdaptor&,
                                                                         std::function<void(bool)> callback) override {
        callback(false);
    }
    void didEstablishConnectionOfRegularInterprocessClientAdaptor(AFXRegularInterprocessClientAdaptor&, const pf::UUID&) override {}
    void didLooseConnectionOfRegularInterprocessClientAdaptor(AFXRegularInterprocessClientAdaptor&, const pf::UUID&) override {}
    void regularInterprocessClientAdaptorPrepareForTermination(AFXRegularInterprocessClientAdaptor&,
                                                               std::function<void(bool)> callback) override {
        callback(true);
    }
};

// Members are initialized in declaration order before the constructor body runs. So the server
// child is spawned first, then the adaptor and payload are made, and the wait for the ready byte
// comes last, before any request. At destruction the adaptor goes before the child is killed.
struct OursClient {
    OursClient() { server.waitUntilReady(); }
    Child server{{"--serve-ours"}};
    std::shared_ptr<NoDelegate> delegate = std::make_shared<NoDelegate>();
    pf::Ref<AFXRegularInterprocessClientAdaptor> adaptor =
        AFXRegularInterprocessClientAdaptor::make(kService, "Bench", benchClasses(), delegate);
    pf::Ref<AFXEnvironment> environment = makeEnvironment();
    pf::Ref<BenchAppRecord> app = makeApp();

    // Builds a fresh request addressed to kService in this client's environment. reports defaults
    // to 0, for plain round trips.
    pf::Ref<BenchRequest> request(std::int64_t reports = 0) {
        auto request = pf::make<BenchRequest>();
        request->setRequestingTierName("Bench");
        request->setServiceID(AFXEnvironmentServiceID::make(kService, environment->identifier()));
        request->environment_ = environment;
        request->app_ = app;
        request->reports_ = reports;
        return request;
    }
};

// Runs kRequests requests strictly one after another, so only one is in flight at a time. Each
// completion checks the answer and starts the next request. The completion that brings remaining
// to zero signals the waiting loop instead. With 200 requests, completion 200 signals.
void request_ours(benchmark::State& state) {
    OursClient client;
    pf::DispatchSemaphore done;
    int remaining = 0;
    std::function<void(const AFXInterprocessRequest::Result&)> next = [&](const AFXInterprocessRequest::Result& result) {
        const auto response = std::dynamic_pointer_cast<BenchResponse>(result.value());
        // A missing response, a wrong type, or an app other than 217 means the round trip lost
        // data.
        if (!response || response->app_->appID_ != 217) std::abort();
        if (--remaining == 0) {
            done.signal();
            return;
        }
        client.adaptor->performRequest(client.request(), nullptr, next);
    };
    for (auto _ : state) {
        remaining = kRequests;
        client.adaptor->performRequest(client.request(), nullptr, next);
        done.wait();
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}

// Each iteration is one request asking for kReports reports. The report handler counts them, and
// the completion handler releases the wait. A count other than kReports aborts the run.
void reports_ours(benchmark::State& state) {
    OursClient client;
    for (auto _ : state) {
        pf::DispatchSemaphore done;
        std::int64_t seen = 0;
        client.adaptor->performRequest(
            client.request(kReports), [&](const pf::Ref<AFXBaseMutableModelObject>&) { ++seen; },
            [&](const AFXInterprocessRequest::Result&) { done.signal(); });
        done.wait();
        if (seen != kReports) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * kReports);
}

// --- raw one-way messages ----------------------------------------------------------------

pf::Interface rawInterface() {
    pf::Interface interface("BenchReports");
    interface.addMethod("report:", 1).setClasses("report:", 0, false, BenchReport::staticClass());
    interface.addMethod("flush:", 0, 1);
    return interface;
}

// Receives reports one way; answers a flush once every earlier report was handled.
struct RawReceiver : pf::ListenerDelegate {
    // Each new connection gets its own exported object with the two handlers, is given the
    // interface, and is resumed before being accepted.
    bool shouldAcceptNewConnection(pf::Listener&, const pf::Ref<pf::Connection>& connection) override {
        auto exported = std::make_shared<pf::ExportedObject>();
        exported->on("report:", [this](const pf::Array& arguments, pf::Reply) {
            if (arguments[0].objectAs<BenchReport>()) ++received;
        });
        exported->on("flush:", [](const pf::Array&, pf::Reply reply) { reply(pf::Array{pf::Value(true)}); });
        connection->setExportedInterface(rawInterface());
        connection->setExportedObject(exported);
        connection->resume();
        return true;
    }
    std::atomic<long> received{0};
};

// Same life cycle as serveOurs, listening under its own service name.
int serveRaw() {
    const auto receiver = std::make_shared<RawReceiver>();
    const auto listener = pf::Listener::makeWithServiceName("com.quorix.bench.Raw");
    if (!listener) return 1;
    listener->setDelegate(receiver);
    listener->resume();
    announceReady();
    for (;;) ::pause();
}

// Sends kReports one-way report messages, then makes a synchronous flush: call. The iteration
// therefore ends only after the server has handled the reports, not just after they were queued.
// Any connection error aborts. The connection is invalidated before the server child is killed.
void reports_raw(benchmark::State& state) {
    Child server{{"--serve-raw"}};
    server.waitUntilReady();
    const auto connection = pf::Connection::makeWithServiceName("com.quorix.bench.Raw");
    connection->setRemoteInterface(rawInterface());
    connection->resume();
    const pf::RemoteProxy proxy = connection->remoteProxy([](pf::Ref<pf::Error>) { std::abort(); });
    for (auto _ : state) {
        for (int i = 0; i < kReports; ++i) {
            auto report = pf::make<BenchReport>();
            report->progress_ = static_cast<double>(i) / kReports;
            proxy.send("report:", pf::Array{pf::Value(report)});
        }
        if (!proxy.callSync("flush:", pf::Array{})) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * kReports);
    connection->invalidate();
}

// --- D-Bus -----------------------------------------------------------------------------

#define CHECK(call)                                                                     \
    do {                                                                                \
        const int result_ = (call);                                                     \
        if (result_ < 0) {                                                              \
            std::fprintf(stderr, "%s failed: %s\n", #call, std::strerror(-result_));   \
            std::abort();                                                               \
        }                                                                               \
    } while (0)

// Appends one dictionary entry whose value is a variant holding a string.
void appendString(sd_bus_message* m, const char* key, const std::string& value) {
    CHECK(sd_bus_message_open_container(m, 'e', "sv"));
    CHECK(sd_bus_message_append(m, "s", key));
    CHECK(sd_bus_message_append(m, "v", "s", value.c_str()));
    CHECK(sd_bus_message_close_container(m));
}

// Writes the app as an a{sv} dictionary with one entry per property, keyed by the reflected names.
// The bool goes as an int, as sd-bus expects for 'b'.
void appendApp(sd_bus_message* m, const BenchAppRecord& app) {
    CHECK(sd_bus_message_open_container(m, 'a', "{sv}"));
    CHECK(sd_bus_message_append(m, "{sv}", "appID", "x", app.appID_));
    appendString(m, "bundleIdentifier", app.bundleIdentifier_);
    appendString(m, "name", app.name_);
    appendString(m, "version", app.version_);
    CHECK(sd_bus_message_append(m, "{sv}", "build", "x", app.build_));
    appendString(m, "installedPath", app.installedPath_);
    CHECK(sd_bus_message_append(m, "{sv}", "size", "x", app.size_));
    CHECK(sd_bus_message_append(m, "{sv}", "installed", "b", static_cast<int>(app.installed_)));
    CHECK(sd_bus_message_append(m, "{sv}", "updatedAt", "d", app.updatedAt_));
    appendString(m, "channel", app.channel_);
    appendString(m, "vendor", app.vendor_);
    appendString(m, "archiveURL", app.archiveURL_);
    CHECK(sd_bus_message_close_container(m));
}

// Each endpoint becomes a (ssb) struct: the manifest slot name, the absolute URL, and whether it
// is self-sufficient.
void appendEndpoint(sd_bus_message* m, const char* id, const pf::Ref<AFXEndpoint>& endpoint) {
    CHECK(sd_bus_message_append(m, "(ssb)", id, endpoint->URL().absoluteString().c_str(),
                                static_cast<int>(endpoint->isSelfSufficient())));
}

// Writes identifier, name and originURL as string entries, then an "endpoints" entry whose variant
// holds an array of (ssb). The four closes unwind the array, the variant, the entry and the outer
// dictionary, in that order.
void appendEnvironment(sd_bus_message* m, const AFXEnvironment& environment) {
    const auto& manifest = environment.endpointsManifest();
    CHECK(sd_bus_message_open_container(m, 'a', "{sv}"));
    appendString(m, "identifier", *environment.identifier()->URLQueryValue());
    appendString(m, "name", manifest->name());
    appendString(m, "originURL", manifest->originURL().absoluteString());
    CHECK(sd_bus_message_open_container(m, 'e', "sv"));
    CHECK(sd_bus_message_append(m, "s", "endpoints"));
    CHECK(sd_bus_message_open_container(m, 'v', "a(ssb)"));
    CHECK(sd_bus_message_open_container(m, 'a', "(ssb)"));
    appendEndpoint(m, "customer", manifest->endpointForCustomerAPI());
    appendEndpoint(m, "store", manifest->endpointForStoreAPI());
    appendEndpoint(m, "reporting", manifest->endpointForUsageReportingAPI());
    appendEndpoint(m, "recommendations", manifest->endpointForRecommendationsAPI());
    CHECK(sd_bus_message_close_container(m));
    CHECK(sd_bus_message_close_container(m));
    CHECK(sd_bus_message_close_container(m));
    CHECK(sd_bus_message_close_container(m));
}

// Reads entries until entering the next dictionary entry returns 0, which marks the end of the
// array. The value is routed by the first character of the variant's signature. A string with an
// unknown key lands in archiveURL_, an unknown 'x' key in size_, and any type other than s, x or b
// is read as a double into updatedAt_.
pf::Ref<BenchAppRecord> readApp(sd_bus_message* m) {
    auto app = pf::make<BenchAppRecord>();
    CHECK(sd_bus_message_enter_container(m, 'a', "{sv}"));
    for (;;) {
        const int entered = sd_bus_message_enter_container(m, 'e', "sv");
        CHECK(entered);
        if (entered == 0) break;
        const char* key = nullptr;
        CHECK(sd_bus_message_read(m, "s", &key));
        const char* contents = nullptr;
        // Peeking gives the variant's inner signature, e.g. "s" or "x", which is needed to enter
        // it.
        CHECK(sd_bus_message_peek_type(m, nullptr, &contents));
        CHECK(sd_bus_message_enter_container(m, 'v', contents));
        const std::string_view name(key);
        if (contents[0] == 's') {
            const char* text = nullptr;
            CHECK(sd_bus_message_read(m, "s", &text));
            std::string* field = name == "bundleIdentifier" ? &app->bundleIdentifier_
                                 : name == "name"           ? &app->name_
                                 : name == "version"        ? &app->version_
                                 : name == "installedPath"  ? &app->installedPath_
                                 : name == "channel"        ? &app->channel_
                                 : name == "vendor"         ? &app->vendor_
                                                            : &app->archiveURL_;
            *field = text;
        } else if (contents[0] == 'x') {
            std::int64_t number = 0;
            CHECK(sd_bus_message_read(m, "x", &number));
            (name == "appID" ? app->appID_ : name == "build" ? app->build_ : app->size_) = number;
        } else if (contents[0] == 'b') {
            int flag = 0;
            CHECK(sd_bus_message_read(m, "b", &flag));
            app->installed_ = flag != 0;
        } else {
            CHECK(sd_bus_message_read(m, "d", &app->updatedAt_));
        }
        // Leaves the variant first, then the dictionary entry.
        CHECK(sd_bus_message_exit_container(m));
        CHECK(sd_bus_message_exit_container(m));
    }
    CHECK(sd_bus_message_exit_container(m));
    return app;
}

// Reverses appendEnvironment. Endpoint structs are read until the read returns 0, and an unknown
// slot name goes to recommendations. Plain entries are read with a "v" "s" pair in one step, which
// is why only the entry container is exited afterwards. Any other key becomes the origin URL.
pf::Ref<AFXEnvironment> readEnvironment(sd_bus_message* m) {
    auto manifest = AFXEndpointsManifest::make();
    std::string identifier;
    CHECK(sd_bus_message_enter_container(m, 'a', "{sv}"));
    for (;;) {
        const int entered = sd_bus_message_enter_container(m, 'e', "sv");
        CHECK(entered);
        if (entered == 0) break;
        const char* key = nullptr;
        CHECK(sd_bus_message_read(m, "s", &key));
        const std::string_view name(key);
        if (name == "endpoints") {
            CHECK(sd_bus_message_enter_container(m, 'v', "a(ssb)"));
            CHECK(sd_bus_message_enter_container(m, 'a', "(ssb)"));
            const char *id = nullptr, *base = nullptr;
            int selfSufficient = 0;
            while (sd_bus_message_read(m, "(ssb)", &id, &base, &selfSufficient) > 0) {
                auto endpoint = AFXEndpoint::make(url(base), selfSufficient ? AFXEndpoint::kTypeSelfSufficient : AFXEndpoint::kTypeNeedy);
                const std::string_view which(id);
                if (which == "customer") manifest->setEndpointForCustomerAPI(endpoint);
                else if (which == "store") manifest->setEndpointForStoreAPI(endpoint);
                else if (which == "reporting") manifest->setEndpointForUsageReportingAPI(endpoint);
                else manifest->setEndpointForRecommendationsAPI(endpoint);
            }
            CHECK(sd_bus_message_exit_container(m));
            CHECK(sd_bus_message_exit_container(m));
        } else {
            const char* text = nullptr;
            CHECK(sd_bus_message_read(m, "v", "s", &text));
            if (name == "identifier") identifier = text;
            else if (name == "name") manifest->setName(text);
            else manifest->setOriginURL(url(text));
        }
        CHECK(sd_bus_message_exit_container(m));
    }
    CHECK(sd_bus_message_exit_container(m));
    // Rebuilds the ID from the query value that appendEnvironment sent.
    return AFXEnvironment::make(AFXEnvironmentID::environmentWithURLQueryValue(identifier), manifest);
}

// Opens a connection to the given address as a bus client, so sd_bus_start performs the bus
// handshake. Name requests and calls addressed to a well-known name depend on that handshake.
sd_bus* connectTo(const std::string& address) {
    sd_bus* bus = nullptr;
    CHECK(sd_bus_new(&bus));
    CHECK(sd_bus_set_address(bus, address.c_str()));
    CHECK(sd_bus_set_bus_client(bus, 1));
    CHECK(sd_bus_start(bus));
    return bus;
}

// Reads the arguments in the order they were written (environment, then app) and answers with the
// app. Returning a positive value tells sd-bus the call was handled, so it adds no reply of its
// own.
int performOverDBus(sd_bus_message* call, void*, sd_bus_error*) {
    const auto environment = readEnvironment(call);
    const auto app = readApp(call);
    if (!environment || app->appID_ != 217) std::abort();
    sd_bus_message* reply = nullptr;
    CHECK(sd_bus_message_new_method_return(call, &reply));
    appendApp(reply, *app);
    // A null bus sends through the bus the reply belongs to.
    CHECK(sd_bus_send(nullptr, reply, nullptr));
    sd_bus_message_unref(reply);
    return 1;
}

// Perform takes two dictionaries (environment, app) and returns one (app).
const sd_bus_vtable kVTable[] = {SD_BUS_VTABLE_START(0),
                                 SD_BUS_METHOD("Perform", "a{sv}a{sv}", "a{sv}", performOverDBus, SD_BUS_VTABLE_UNPRIVILEGED),
                                 SD_BUS_VTABLE_END};

int serveDBus(const std::string& address) {
    sd_bus* bus = connectTo(address);
    CHECK(sd_bus_add_object_vtable(bus, nullptr, "/com/quorix/Bench", "com.quorix.Bench", kVTable, nullptr));
    CHECK(sd_bus_request_name(bus, "com.quorix.Bench", 0));
    announceReady();
    for (;;) {
        CHECK(sd_bus_process(bus, nullptr));
        CHECK(sd_bus_wait(bus, UINT64_MAX));
    }
}

// A private bus: dbus-daemon on a socket in the scratch folder, for the benchmark's life.
struct PrivateBus {
    // Writes a session-type config that listens on the scratch socket and allows any send and name
    // ownership. It then starts dbus-daemon with --print-address=1. Because Child points fd 1 at
    // the ready pipe, the printed address is the readiness signal.
    PrivateBus() {
        const std::string config = scratch + "/bus.conf";
        std::FILE* file = std::fopen(config.c_str(), "w");
        std::fprintf(file,
                     "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                     "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>%s</listen>"
                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n",
                     address.c_str());
        std::fclose(file);
        daemon = std::make_unique<Child>(
            std::vector<std::string>{"--config-file=" + config, "--nofork", "--print-address=1"}, "/usr/bin/dbus-daemon");
        // The daemon prints its address once it listens; reading its first byte is enough.
        daemon->waitUntilReady();
    }
    // Initialized before the constructor body runs, so the config gets the final address. It
    // depends on scratch having been set by main.
    std::string address = "unix:path=" + scratch + "/bus.socket";
    std::unique_ptr<Child> daemon;
};

// Each request is built by hand, sent with a blocking sd_bus_call, and its reply decoded and
// checked, one at a time as in request_ours. The bus is declared before the server, so at scope
// exit the server child is killed before the daemon.
void request_dbus(benchmark::State& state) {
    PrivateBus bus;
    Child server{{"--serve-dbus", bus.address}};
    server.waitUntilReady();
    sd_bus* client = connectTo(bus.address);
    const auto environment = makeEnvironment();
    const auto app = makeApp();
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            sd_bus_message* call = nullptr;
            CHECK(sd_bus_message_new_method_call(client, &call, "com.quorix.Bench", "/com/quorix/Bench", "com.quorix.Bench", "Perform"));
            appendEnvironment(call, *environment);
            appendApp(call, *app);
            sd_bus_message* reply = nullptr;
            sd_bus_error error = SD_BUS_ERROR_NULL;
            // A timeout of 0 uses sd-bus's default. An error reply gives a negative result, so
            // CHECK aborts.
            CHECK(sd_bus_call(client, call, 0, &error, &reply));
            const auto back = readApp(reply);
            if (back->appID_ != 217) std::abort();
            sd_bus_message_unref(reply);
            sd_bus_message_unref(call);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
    sd_bus_flush_close_unref(client);
}

}  // namespace

// Wall time is measured because the work happens in other processes and on other threads, which
// the calling thread's CPU time would not show.
BENCHMARK(request_ours)->UseRealTime();
BENCHMARK(request_dbus)->UseRealTime();
BENCHMARK(reports_ours)->UseRealTime();
BENCHMARK(reports_raw)->UseRealTime();

int main(int argc, char** argv) {
    // Serving modes are checked before the benchmark library sees argv, so the child flags never
    // reach its argument parser.
    if (argc == 2 && std::strcmp(argv[1], "--serve-ours") == 0) return serveOurs();
    if (argc == 2 && std::strcmp(argv[1], "--serve-raw") == 0) return serveRaw();
    if (argc == 3 && std::strcmp(argv[1], "--serve-dbus") == 0) return serveDBus(argv[2]);
    // mkdtemp replaces the XXXXXX in place, so folder holds the created path.
    char folder[] = "/tmp/qx-bench-messaging-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return 1;
    // These variables are set before any benchmark spawns a child, so the client and every server
    // share one runtime, home and data location inside the scratch folder.
    scratch = folder;
    ::setenv("QUORIX_RUNTIME_DIR", (scratch + "/run").c_str(), 1);
    ::setenv("HOME", scratch.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (scratch + "/data").c_str(), 1);
    ::setenv("QUORIX_SYSTEM_ROOT", (scratch + "/root").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Removal errors are ignored, since the exit status reports only the benchmark run.
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return 0;
}
