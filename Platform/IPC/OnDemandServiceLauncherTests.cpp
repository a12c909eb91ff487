// Agents started by the first connection to one of their services: real processes (the
// peer program serving the test service), started detached and ended by the tests.
#include "Platform/IPC/OnDemandServiceLauncher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

#include "Platform/IPC/LaunchAgentRegistration.h"
#include "Platform/IPC/RuntimeDirectory.h"
#include "Platform/IPC/Tests/IPCTestSupport.h"
#include "Platform/System/FileIO.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/Process.h"
#include "Platform/System/PropertyList.h"

namespace pf::test {
namespace {

// Fixture for agents that the launcher starts detached. It remembers every registration it
// installed so that TearDown can kill any agent still running for one of them; without that, such
// agents would outlive the test.
class OnDemandServiceLauncherTest : public ServiceTest {
protected:
    // The subreaper setting applies to this whole process and stays in force for later tests. It
    // is what lets end() waitpid on an agent that is not a direct child.
    void SetUp() override {
        // Detached agents are adopted by this process instead of init, so the tests reap them.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    }

    // Installs a registration labelled "test.agent.<service>" that offers only that service. A
    // failed install is recorded as a test failure, but the registration is still kept so that
    // TearDown still looks for its agent.
    LaunchAgentRegistration registerAgent(const std::string& service, std::string program = QX_IPC_PEER,
                                          std::vector<std::string> arguments = {}) {
        LaunchAgentRegistration registration;
        registration.label = "test.agent." + service;
        registration.program = std::move(program);
        // Empty arguments mean the peer program's default command line, "serve <service>".
        registration.arguments = arguments.empty() ? std::vector<std::string>{"serve", service} : std::move(arguments);
        registration.serviceNames = {service};
        Ref<Error> error;
        EXPECT_TRUE(registration.install(&error)) << describe(error);
        registrations.push_back(registration);
        return registration;
    }

    // Asks the agent behind the connection for its process ID. Because callSync blocks until an
    // answer arrives, the first such call is what makes the launcher start the agent. When no
    // answer arrives, a failure is recorded and -1 is returned, which the callers' ASSERT_GT
    // checks then reject.
    std::int64_t servingProcess(const Ref<Connection>& connection) {
        Ref<Error> error;
        const auto answer = connection->remoteProxy().callSync(kProcessID, {}, &error);
        EXPECT_TRUE(answer) << describe(error);
        return answer ? (*answer)[0].int64Value() : -1;
    }

    // SIGKILL cannot be caught, so the wait returns promptly, and waitpid reaps the process so
    // that it leaves no zombie.
    static void end(pid_t pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    // After the base teardown, any agent that the launcher still reports for one of this test's
    // registrations is killed and reaped.
    void TearDown() override {
        ServiceTest::TearDown();
        for (const auto& registration : registrations) {
            if (const auto pid = OnDemandServiceLauncher::runningAgentProcess(registration)) end(*pid);
        }
    }

    std::vector<LaunchAgentRegistration> registrations;
};

TEST_F(OnDemandServiceLauncherTest, TheFirstConnectionStartsTheAgentAndAKilledAgentIsStartedAfresh) {
    const auto registration = registerAgent("test.ondemand.first");
    // Nothing serves the service before the first connection, so the start can only come from the
    // call below.
    EXPECT_FALSE(OnDemandServiceLauncher::isServing("test.ondemand.first"));
    auto client = connect("test.ondemand.first");
    const std::int64_t first = servingProcess(client);
    ASSERT_GT(first, 0);
    EXPECT_EQ(OnDemandServiceLauncher::runningAgentProcess(registration), static_cast<pid_t>(first));

    // The agent is killed directly rather than through the launcher, so the connection only learns
    // of it from the lost link.
    end(static_cast<pid_t>(first));
    // The lost link is reported once; the next message brings a new agent up.
    Ref<Error> error;
    auto answer = client->remoteProxy().callSync(kProcessID, {}, &error);
    // The first call after the kill may end with the lost-link error, so one retry is allowed, and
    // that retry must bring up a fresh agent.
    if (!answer) answer = client->remoteProxy().callSync(kProcessID, {}, &error);
    ASSERT_TRUE(answer) << describe(error);
    const std::int64_t second = (*answer)[0].int64Value();
    // A different process ID shows that a new process was started, and the launcher must now
    // report that one.
    EXPECT_NE(second, first);
    EXPECT_EQ(OnDemandServiceLauncher::runningAgentProcess(registration), static_cast<pid_t>(second));
}

// Six clients call at the same moment from their own threads. All must be answered by one process,
// and the agent's start file must show exactly one start.
TEST_F(OnDemandServiceLauncherTest, ClientsConnectingAtOnceStartOneAgent) {
    // The agent notes each start in a file before it serves.
    const std::string starts = sandbox.path("starts");
    registerAgent("test.ondemand.once", "/bin/sh",
                  {"-c", "echo started >> '" + starts + "'; exec '" QX_IPC_PEER "' serve test.ondemand.once"});
    constexpr int kClients = 6;
    std::vector<Ref<Connection>> clients;
    // All connections are made before the threads start, so only the first messages race.
    for (int i = 0; i < kClients; ++i) clients.push_back(connect("test.ondemand.once"));
    std::vector<std::int64_t> pids(kClients, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        // Each thread writes only its own slot of pids, and the joins come before any read, so no
        // lock is needed.
        threads.emplace_back([&, i] { pids[i] = servingProcess(clients[i]); });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_GT(pids[0], 0);
    for (const std::int64_t pid : pids) EXPECT_EQ(pid, pids[0]);
    // One start leaves exactly "started\n", which is 8 bytes. A second start would make it 16.
    EXPECT_EQ(readFileContents(starts)->size(), std::string("started\n").size());
    end(static_cast<pid_t>(pids[0]));  // it runs the peer now, not the registered shell
}

// One case names a program that does not exist and the other names one that exits at once. Each
// call must fail with ServiceUnavailable and a message naming the reason, leave no agent running,
// and leak no descriptors.
TEST_F(OnDemandServiceLauncherTest, AnAgentThatCannotServeGivesAClearErrorAndLeavesNothingBehind) {
    struct Case {
        const char* service;
        std::string program;
        std::vector<std::string> arguments;
        const char* says;
    };
    const Case cases[] = {
        {"test.ondemand.missing", sandbox.path("nowhere/agent"), {"-xpcServer"}, "could not be started"},
        {"test.ondemand.quits", "/bin/true", {"-xpcServer"}, "ended before it served"},
    };
    // The descriptor count is taken before any case runs and compared only after every connection
    // has been closed.
    const std::size_t descriptors = openDescriptorCount();
    for (const Case& c : cases) {
        registerAgent(c.service, c.program, c.arguments);
        Ref<Error> error;
        const auto answer = connect(c.service)->remoteProxy().callSync(kEcho, {"hello"}, &error);
        EXPECT_FALSE(answer) << c.service;
        EXPECT_EQ(codeOf(error), code(IPCErrorCode::ServiceUnavailable)) << describe(error);
        EXPECT_NE(describe(error).find(c.says), std::string::npos) << describe(error);
        // registrations.back() is the registration just installed for this case.
        EXPECT_FALSE(OnDemandServiceLauncher::runningAgentProcess(registrations.back()));
    }
    // The connections are invalidated and dropped so that their sockets are closed before the
    // count is compared.
    for (auto& connection : connections) connection->invalidate();
    connections.clear();
    EXPECT_EQ(openDescriptorCount(), descriptors);
    // The agent that quit was adopted by this process: reap it; nothing may still run.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child process still runs";
}

// Another service is registered so that a registry exists but has no entry for the name asked for.
// The lookup must report NotRegistered, and the connection must fail with "No service named"
// instead of starting anything.
TEST_F(OnDemandServiceLauncherTest, AnUnregisteredServiceIsSimplyAbsent) {
    registerAgent("test.ondemand.other");
    Ref<Error> error;
    EXPECT_EQ(OnDemandServiceLauncher::startService("test.ondemand.nobody", &error),
              OnDemandServiceLauncher::Outcome::NotRegistered);
    EXPECT_FALSE(connect("test.ondemand.nobody")->remoteProxy().callSync(kEcho, {"x"}, &error));
    EXPECT_NE(describe(error).find("No service named"), std::string::npos) << describe(error);
    // The unrelated registration's agent must not have been started by the failed lookup.
    EXPECT_FALSE(OnDemandServiceLauncher::runningAgentProcess(registrations.back()));
}

// A service manager's socket activation: the socket exists (and queues clients) before the
// agent runs; the agent takes it over instead of binding its own, so the queued client is served.
TEST_F(OnDemandServiceLauncherTest, AnActivatedAgentServesTheSocketItWasHandedWithItsQueuedClients) {
    // The test plays the service manager: it binds and listens on the service's socket path itself
    // before any agent exists.
    const auto path = serviceSocketPath("test.activated");
    ASSERT_TRUE(path);
    FileDescriptor managerSocket(::socket(AF_UNIX, SOCK_STREAM, 0));  // inherited by the agent
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is value-initialised and at most size-1 bytes are copied, so sun_path always
    // ends in a NUL.
    std::strncpy(address.sun_path, path->c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(managerSocket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(managerSocket.get(), 16), 0);

    CallRecorder recorder;
    // The call is made before the agent starts, so its connection waits in the listen backlog of
    // the manager's socket. The recorder collects either the reply or the error.
    connect("test.activated")->remoteProxy(recorder.errorHandler()).call(kProcessID, {}, recorder.replyHandler());

    const std::string fd = std::to_string(managerSocket.get());
    ProcessLaunch launch;
    launch.executable = "/bin/sh";
    // As a service manager starts it: the socket at descriptor 3, LISTEN_PID naming the agent.
    const std::string moveTo3 = fd == "3" ? "" : "exec 3<&" + fd + " " + fd + "<&-; ";
    // $$ is the shell's process ID, which the exec keeps for the peer. LISTEN_PID therefore names
    // the peer itself, and LISTEN_FDS=1 hands it descriptor 3.
    launch.arguments = {"-c", moveTo3 + "export LISTEN_PID=$$ LISTEN_FDS=1; exec '" QX_IPC_PEER "' serve test.activated"};
    launch.standardOutput = launch.standardError = ProcessLaunch::Stream::Null;
    Ref<Error> error;
    auto agent = Process::launch(launch, &error);
    ASSERT_TRUE(agent) << describe(error);
    // A null shared_ptr with a deleter serves as a scope guard. Its deleter runs when the test
    // body ends, even after a failed ASSERT returns early, so the agent is always killed and
    // waited for.
    const std::shared_ptr<void> endAgent(nullptr, [&](void*) {
        agent->terminate(SIGKILL);
        agent->waitUntilExit();
    });
    ASSERT_TRUE(recorder.wait());
    ASSERT_EQ(recorder.replies().size(), 1u) << describe(recorder.errors().empty() ? nullptr : recorder.errors()[0]);
    // The reply's process ID equals the launched process's ID, which shows that the exec'd peer
    // served the queued client.
    EXPECT_EQ(recorder.replies()[0][0], Value(static_cast<std::int64_t>(agent->processIdentifier())));
    // The agent took over the existing socket, so the manager's socket file is still in place.
    EXPECT_TRUE(FileManager::itemExists(*path));  // still the manager's socket
}

// An installed registration must read back field by field, be found through any of its service
// names, and be gone after uninstall. Then each malformed property list must be refused with an
// error set.
TEST_F(OnDemandServiceLauncherTest, RegistrationsRoundTripAndRefuseWhatCannotStartAnAgent) {
    LaunchAgentRegistration registration;
    registration.label = "com.example.Agent";
    registration.program = "/opt/agent";
    registration.arguments = {"-xpcServer"};
    registration.serviceNames = {"com.example.One", "com.example.Two"};
    Ref<Error> error;
    ASSERT_TRUE(registration.install(&error)) << describe(error);
    const auto read = LaunchAgentRegistration::registered("com.example.Agent");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->program, "/opt/agent");
    EXPECT_EQ(read->arguments, registration.arguments);
    EXPECT_EQ(read->serviceNames, registration.serviceNames);
    EXPECT_EQ(LaunchAgentRegistration::registrationForService("com.example.Two")->label, "com.example.Agent");
    ASSERT_TRUE(LaunchAgentRegistration::uninstall("com.example.Agent", &error)) << describe(error);
    EXPECT_FALSE(LaunchAgentRegistration::registered("com.example.Agent"));
    EXPECT_FALSE(LaunchAgentRegistration::registrationForService("com.example.Two"));

    const Dictionary services{{Value("a.service"), Value(true)}};
    const Array program{Value("/bin/agent")};
    // In order, the invalid cases are: not a dictionary, no Label, a label containing a path
    // separator, a relative program, no MachServices, and a service name containing '/'.
    const Value invalid[] = {
        Value("not a dictionary"),
        Value(Dictionary{{Value("ProgramArguments"), Value(program)}, {Value("MachServices"), Value(services)}}),
        Value(Dictionary{{Value("Label"), Value("../escape")}, {Value("ProgramArguments"), Value(program)},
                         {Value("MachServices"), Value(services)}}),
        Value(Dictionary{{Value("Label"), Value("l")}, {Value("ProgramArguments"), Value(Array{Value("relative")})},
                         {Value("MachServices"), Value(services)}}),
        Value(Dictionary{{Value("Label"), Value("l")}, {Value("ProgramArguments"), Value(program)}}),
        Value(Dictionary{{Value("Label"), Value("l")}, {Value("ProgramArguments"), Value(program)},
                         {Value("MachServices"), Value(Dictionary{{Value("bad/name"), Value(true)}})}}),
    };
    for (const Value& plist : invalid) {
        // The error is reset before each case, so each case must set it itself.
        error = nullptr;
        EXPECT_FALSE(LaunchAgentRegistration::fromPropertyList(plist, &error)) << plist.description();
        EXPECT_TRUE(error);
    }
    // A file that is no registration is skipped by the lookup.
    ASSERT_TRUE(PropertyList::writeFile(invalid[4], LaunchAgentRegistration::registrationsDirectory() + "/broken.plist",
                                        PropertyList::Format::XML, &error));
    EXPECT_FALSE(LaunchAgentRegistration::registrationForService("a.service"));
}

}  // namespace
}  // namespace pf::test
