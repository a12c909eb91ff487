#pragma once

#include <memory>

#include "DesktopClient/AFXAgentHostedService.h"
#include "Platform/IPC/Listener.h"

// A hosted service that is a named listener and whatever serves its connections (a server,
// an adaptor, a listener delegate): the owner is kept alive as long as the service.
// Thread rule: thread-safe (the listener is).
class AFXAgentListenerService : public AFXAgentHostedService {
public:
    AFXAgentListenerService(pf::Ref<pf::Listener> listener, std::shared_ptr<void> owner)
        : listener_(std::move(listener)), owner_(std::move(owner)) {}
    ~AFXAgentListenerService() override { listener_->invalidate(); }

    std::string serviceName() const override { return listener_->serviceName(); }
    std::size_t openConnectionCount() const override { return listener_->openConnectionCount(); }
    void stopServing() override { listener_->invalidate(); }

private:
    const pf::Ref<pf::Listener> listener_;
    const std::shared_ptr<void> owner_;
};
