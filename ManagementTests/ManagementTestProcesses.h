#pragma once

// The management tests' two processes: the service program with its fixture servers, and in
// this process a services factory with the five typed clients; the calls the service program
// tells of; and an awaited answer.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AppsManagement/AFXAppsManagementClient.h"
#include "ManagementTests/ManagementFixtures.h"
#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/IPC/DistributedNotificationCenter.h"
#include "Platform/IPC/Tests/PeerProcess.h"
#include "Recommendations/AFXRecommendationsClient.h"
#include "RemoteConfiguration/AFXRemoteConfigurationClient.h"
#include "SpecificTools/Interprocess/AFXCustomerServiceID.h"
#include "SpecificTools/Interprocess/Tests/InterprocessTestSupport.h"
#include "SpecificTools/Services/AFXServicesFactory.h"
#include "SystemManagement/AFXSystemManagementClient.h"
#include "UIManagement/AFXUIManagementClient.h"

namespace afx::test {

using namespace std::chrono_literals;

// --- The two processes ---------------------------------------------------------------------

// Every process of this test program's run meets in a runtime folder of its own (the
// notification centre binds its socket there once, so there is one for the whole run).
inline const RuntimeSandbox runtimeSandbox;

// Collects the calls the service program tells of.
class CallLog {
public:
    CallLog() {
        token_ = pf::DistributedNotificationCenter::defaultCenter().addObserver(
            std::string(kManagementCallNotification), std::nullopt, pf::DispatchQueue::global(),
            [this](const pf::DistributedNotification& notification) {
                std::lock_guard lock(mutex_);
                calls_[notification.object.value_or("")].push_back(
                    std::string(notification.userInfo[kManagementCallArgumentsKey].stringView()));
                changed_.notify_all();
            });
    }
    // The arguments of the operation's earliest call not taken yet, or "no call" after a minute.
    std::string take(const std::string& operation) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, 60s, [&] { return !calls_[operation].empty(); }))
            return "no call";
        std::string arguments = calls_[operation].front();
        calls_[operation].erase(calls_[operation].begin());
        return arguments;
    }
    // Waits for a call of the operation with these arguments and takes it, leaving the others
    // (a service that was killed may get a request again from the client's resend); "no call"
    // after a minute.
    std::string takeCall(const std::string& operation, const std::string& arguments) {
        std::unique_lock lock(mutex_);
        auto& calls = calls_[operation];
        const auto found = [&] { return std::find(calls.begin(), calls.end(), arguments); };
        if (!changed_.wait_for(lock, 60s, [&] { return found() != calls.end(); }))
            return "no call";
        calls.erase(found());
        return arguments;
    }
    // The calls of the operation not taken yet.
    std::vector<std::string> pending(const std::string& operation) {
        std::lock_guard lock(mutex_);
        return calls_[operation];
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::vector<std::string>> calls_;
    pf::NotificationToken token_;
};

class NoDelegate : public AFXServicesFactoryDelegate {
public:
    void servicesFactoryFetchCurrentEnvironment(
        AFXServicesFactory&,
        std::function<void(const pf::Ref<AFXEnvironment>&)> callback) override {
        callback(nullptr);
    }
    void servicesFactoryFetchCurrentCustomer(
        AFXServicesFactory&, std::function<void(const pf::Ref<AFXCustomer>&)> callback) override {
        callback(nullptr);
    }
};

// One answer, awaited with a generous time-out (a hang fails the row instead of the run).
class Answer {
public:
    std::function<void(std::string)> handler() {
        return [state = state_](std::string text) {
            {
                std::lock_guard lock(state->mutex);
                state->texts.push_back(std::move(text));
            }
            state->arrived.signal();
        };
    }
    std::string wait() {
        if (!state_->arrived.wait(pf::dispatchTimeAfter(60s)))
            return "no answer";
        std::lock_guard lock(state_->mutex);
        return state_->texts.front();
    }

private:
    struct State {
        std::mutex mutex;
        pf::DispatchSemaphore arrived;
        std::vector<std::string> texts;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct Clients {
    pf::Ref<AFXSystemManagementClient> system;
    pf::Ref<AFXAppsManagementClient> apps;
    pf::Ref<AFXUIManagementClient> ui;
    pf::Ref<AFXRecommendationsClient> recommendations;
    pf::Ref<AFXRemoteConfigurationClient> remoteConfiguration;
    CallLog* calls;
};

template <class Client>
pf::Ref<Client> fetchClient(const pf::Ref<AFXServicesFactory>& factory,
                            const pf::Ref<AFXServiceID>& serviceID) {
    pf::DispatchSemaphore done;
    pf::Ref<Client> client;
    factory->fetchManagementServiceWithID(
        serviceID, [&](const AFXServicesFactory::ServiceResult& result) {
            if (result.hasValue())
                client = std::dynamic_pointer_cast<Client>(result.value());
            done.signal();
        });
    EXPECT_TRUE(done.wait(pf::dispatchTimeAfter(60s)));
    return client;
}

// The service program and a factory of the five clients, for all tests of a suite.
class ManagementProcesses {
public:
    ManagementProcesses() {
        startService();
        AFXServicesFactoryOptions options;
        options.interprocessTimings.connectionRetryDelay = 300ms;
        factory_ = AFXServicesFactory::make(
            {AFXRegularManagementClient::serviceClass<AFXSystemManagementClient>(),
             AFXRegularManagementClient::serviceClass<AFXAppsManagementClient>(),
             AFXRegularManagementClient::serviceClass<AFXUIManagementClient>(),
             AFXRegularManagementClient::serviceClass<AFXRecommendationsClient>(),
             AFXRegularManagementClient::serviceClass<AFXRemoteConfigurationClient>()},
            "QuorixTests", delegate_, options);
        const auto environmentID = environmentNamed("staging.example.com")->identifier();
        clients_.system = fetchClient<AFXSystemManagementClient>(
            factory_, AFXGlobalServiceID::make(std::string(AFXSystemManagementServiceName)));
        clients_.apps = fetchClient<AFXAppsManagementClient>(
            factory_, AFXEnvironmentServiceID::make(std::string(AFXAppsManagementServiceName),
                                                    environmentID));
        clients_.ui = fetchClient<AFXUIManagementClient>(
            factory_, AFXGlobalServiceID::make(std::string(AFXUIManagementServiceName)));
        clients_.recommendations = fetchClient<AFXRecommendationsClient>(
            factory_, AFXCustomerServiceID::make(std::string(AFXRecommendationsServiceName),
                                                 AFXCustomerID::make("ada", environmentID)));
        clients_.remoteConfiguration = fetchClient<AFXRemoteConfigurationClient>(
            factory_, AFXEnvironmentServiceID::make(std::string(AFXRemoteConfigurationServiceName),
                                                    environmentID));
        clients_.calls = &calls_;
    }
    ~ManagementProcesses() {
        clients_ = {};
        factory_.reset();
        service_.reset();  // killed and reaped
    }
    Clients& clients() { return clients_; }
    CallLog& calls() { return calls_; }
    // Kills the service program (and reaps it).
    void stopService() {
        service_->kill();
        service_->wait();
    }
    void startService() {
        service_ = std::make_unique<pf::test::PeerProcess>(QX_MANAGEMENT_TEST_SERVICE,
                                                           std::vector<std::string>{"serve"});
        EXPECT_EQ(service_->readLine(), "ready");
    }
    const pf::Ref<AFXServicesFactory>& factory() { return factory_; }
    pf::test::PeerProcess& service() { return *service_; }

private:
    CallLog calls_;
    std::unique_ptr<pf::test::PeerProcess> service_;
    const std::shared_ptr<NoDelegate> delegate_ = std::make_shared<NoDelegate>();
    pf::Ref<AFXServicesFactory> factory_;
    Clients clients_;
};

}  // namespace afx::test
