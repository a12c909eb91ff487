#pragma once

#include <memory>

#include "Platform/IPC/Connection.h"
#include "Platform/IPC/ExportedObject.h"

class AFXInterprocessServer;

// Makes the object an AFXInterprocessServer exports on each connection it accepts.
// Thread rule: called on the listener's queue.
class AFXInterprocessServerDelegate {
public:
    virtual ~AFXInterprocessServerDelegate() = default;
    virtual std::shared_ptr<const pf::ExportedObject> interprocessServerMakeExportedObject(
        AFXInterprocessServer& server, const pf::Ref<pf::Connection>& connection) = 0;
};
