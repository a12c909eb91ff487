#pragma once

#include "Platform/Foundation/Ref.h"

namespace pf {

class Connection;
class Listener;

// Decides about each connection a listener receives from a peer of this user. To accept,
// configure the connection (exported interface and object, handlers), resume it and return
// true; the connection then keeps itself alive while its peer is there. Returning false
// turns it down: the peer is told and its connection is invalidated.
// Thread rule: called on the listener's queue.
class ListenerDelegate {
public:
    virtual ~ListenerDelegate() = default;
    virtual bool shouldAcceptNewConnection(Listener& listener, const Ref<Connection>& connection) = 0;
};

}  // namespace pf
