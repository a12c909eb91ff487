#pragma once

#include <memory>

#include "Platform/IPC/Connection.h"
#include "Platform/IPC/ExportedObject.h"

class AFXInterprocessServer;

// Makes the object an AFXInterprocessServer exports on each connection it accepts, and hears
// when such a connection has ended.
// Thread rule: called on the listener's queue (making) and on the connection's queue (its end).
class AFXInterprocessServerDelegate {
public:
    virtual ~AFXInterprocessServerDelegate() = default;
    virtual std::shared_ptr<const pf::ExportedObject> interprocessServerMakeExportedObject(
        AFXInterprocessServer& server, const pf::Ref<pf::Connection>& connection) = 0;
    // The client went, or the connection was invalidated: nothing arrives on it any more.
    virtual void interprocessServerDidCloseConnection(AFXInterprocessServer&,
                                                      const pf::Ref<pf::Connection>&) {}
};
