/*
 * Keeps the agent alive on the main run loop until a stop signal or an idle period ends it.
 * SIGTERM and SIGINT, blocked beforehand by blockStopSignals, reach two dispatch signal sources
 * whose handlers stop the loop. A repeating timer resets lastBusy whenever any service has a
 * client. Once no client has come for the idle period, the timer takes the launch lock, checks the
 * connections again and stops the loop; run then cancels the timer, stops and destroys the
 * services, and lets the lock go on return.
 */
#include "DesktopClient/AFXAgentServer.h"

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/DispatchSignalSource.h"
#include "Platform/Dispatch/DispatchTimerSource.h"
#include "Platform/Dispatch/RunLoop.h"
#include "Platform/IPC/FileDescriptor.h"
#include "Platform/IPC/OnDemandServiceLauncher.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

namespace {

using Services = std::vector<std::unique_ptr<AFXAgentHostedService>>;
using Clock = std::chrono::steady_clock;

std::size_t openConnections(const Services& services) {
    std::size_t count = 0;
    for (const auto& service : services) count += service->openConnectionCount();
    return count;
}

void stopServing(const Services& services) {
    for (const auto& service : services) service->stopServing();
}

}  // namespace

void AFXAgentServer::blockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

std::chrono::milliseconds AFXAgentServer::idleTimeoutFromEnvironment() {
    const char* text = std::getenv(kIdleTimeoutVariable);
    if (!text || !*text) return kDefaultIdleTimeout;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    // Anything else falls back to the default: "0.3" gives 300 ms, while "2m", "0", "-1", "nan" or
    // 90000 do not count.
    if (*end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > 86'400) return kDefaultIdleTimeout;
    return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
}

int AFXAgentServer::run(Services services, const Options& options) {
    if (services.empty()) {
        KT_LOG_ERROR("The agent has no service to serve");
        return 1;
    }
    for (const auto& service : services) KT_LOG_INFO("Serving %@", service->serviceName());

    pf::RunLoop& loop = pf::RunLoop::main();
    const auto stopOnSignal = [&](int signo) {
        auto source = pf::DispatchSignalSource::create(signo, pf::DispatchQueue::main());
        source->setEventHandler([&loop, signo] {
            KT_LOG_INFO("Stopping on signal %d", signo);
            loop.stop();
        });
        source->resume();
        return source;
    };
    const auto terminate = stopOnSignal(SIGTERM);
    const auto interrupt = stopOnSignal(SIGINT);

    // Idle: no client on any service for the whole idle period. Checked a few times per period.
    const auto checkInterval =
        std::clamp(options.idleTimeout / 4, std::chrono::milliseconds(20), std::chrono::milliseconds(1000));
    // checkInterval is a quarter of the idle period, kept between 20 ms and 1 s: two minutes give
    // 1 s, and 0.3 s gives 75 ms. lastBusy starts now, so an agent that never gets a client still
    // waits a full period.
    Clock::time_point lastBusy = Clock::now();
    // Declared outside the handler so the lock stays held after the loop stops, until run returns.
    pf::FileDescriptor launchLock;
    auto idleTimer = pf::DispatchTimerSource::create(pf::DispatchQueue::main());
    idleTimer->setEventHandler([&] {
        if (openConnections(services) > 0) {
            lastBusy = Clock::now();
            return;
        }
        if (Clock::now() - lastBusy < options.idleTimeout) return;
        // No start may run while the sockets go away; a client that came meanwhile keeps us.
        pf::Ref<pf::Error> error;
        launchLock = pf::OnDemandServiceLauncher::lockLaunches(options.label, &error);
        if (!launchLock) KT_LOG_WARN("Leaving without the launch lock: %@", error);
        // A client that connected between the first check and taking the lock keeps the agent; the
        // handler then drops the lock and starts a new idle period.
        if (openConnections(services) > 0) {
            launchLock = {};
            lastBusy = Clock::now();
            return;
        }
        KT_LOG_INFO("Idle for %lld ms: leaving", static_cast<long long>(options.idleTimeout.count()));
        loop.stop();
    });
    idleTimer->schedule(pf::dispatchTimeAfter(checkInterval), checkInterval, checkInterval / 10);
    idleTimer->resume();

    loop.run();
    // The timer is cancelled before the services go, so its handler does not count connections of
    // services being torn down.
    idleTimer->cancel();
    stopServing(services);
    services.clear();
    return 0;  // the launch lock, if held, is let go only now: the sockets are gone
}
