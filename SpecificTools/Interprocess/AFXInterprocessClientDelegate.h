#pragma once

#include <functional>

#include "Platform/IPC/Connection.h"
#include "Toolkit/Helpers/ValueOrError/KTValueOrError.h"

class AFXInterprocessClient;

// The owner of an AFXInterprocessClient: makes its connections and may set each up before
// use. The optional operations do nothing (setting up: passes the connection through).
// Thread rule: called on the client's queues and the connections' queues, never the main queue.
class AFXInterprocessClientDelegate {
public:
    using ConnectionResult = KTValueOrError<pf::Ref<pf::Connection>>;
    using ConnectionCallback = std::function<void(const ConnectionResult& result)>;

    virtual ~AFXInterprocessClientDelegate() = default;

    virtual void interprocessClientMakeXPCConnection(AFXInterprocessClient& client, ConnectionCallback callback) = 0;
    virtual void interprocessClientHandleSystemIntegrityViolation(AFXInterprocessClient& client,
                                                                  std::function<void(bool restored)> callback) = 0;
    virtual void interprocessClientDidEstablishConnection(AFXInterprocessClient&, const pf::Ref<pf::Connection>&) {}
    virtual void interprocessClientDidLooseConnection(AFXInterprocessClient&, const pf::Ref<pf::Connection>&) {}
    virtual void interprocessClientSetupXPCConnection(AFXInterprocessClient&, const pf::Ref<pf::Connection>& connection,
                                                      ConnectionCallback callback) {
        callback(connection);
    }
};
