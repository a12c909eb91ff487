#pragma once

#include <memory>

#include "Platform/IPC/Interface.h"
#include "Platform/IPC/Listener.h"
#include "Platform/IPC/ListenerDelegate.h"
#include "SpecificTools/Interprocess/AFXInterprocessServerDelegate.h"

// Accepts every connection of this user that reaches its listener, puts the exported
// interface on it and exports the object its delegate makes for it; tells the delegate when
// such a connection ends.
// Thread rule: thread-safe; the listener's queue does the accepting.
class AFXInterprocessServer : public pf::Object, public pf::ListenerDelegate {
    PF_DECLARE_CLASS(AFXInterprocessServer)

public:
    // Becomes the listener's delegate and resumes it.
    static pf::Ref<AFXInterprocessServer> make(pf::Ref<pf::Listener> listener,
                                               std::weak_ptr<AFXInterprocessServerDelegate> delegate,
                                               pf::Interface exportedInterface);
    ~AFXInterprocessServer() override;

    const pf::Ref<pf::Listener>& xpcListener() const { return xpcListener_; }
    bool shouldAcceptNewConnection(pf::Listener& listener, const pf::Ref<pf::Connection>& connection) override;

private:
    AFXInterprocessServer(pf::Ref<pf::Listener> listener, std::weak_ptr<AFXInterprocessServerDelegate> delegate,
                          pf::Interface exportedInterface);

    const pf::Ref<pf::Listener> xpcListener_;
    const std::weak_ptr<AFXInterprocessServerDelegate> delegate_;
    const pf::Interface exportedInterface_;
};
