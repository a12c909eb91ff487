/*
 * Serves one listener on behalf of a weakly held delegate. make wires the listener to the new
 * server and starts it. Each accepted connection gets the shared exported interface and an object
 * made by the delegate. It is then watched so that the delegate hears when it closes. Destroying
 * the server invalidates the listener.
 */
#include "SpecificTools/Interprocess/AFXInterprocessServer.h"

#include "Toolkit/FoundationExtensions/KTAssert.h"

PF_DEFINE_CLASS(AFXInterprocessServer, pf::Object)

pf::Ref<AFXInterprocessServer> AFXInterprocessServer::make(pf::Ref<pf::Listener> listener,
                                                           std::weak_ptr<AFXInterprocessServerDelegate> delegate,
                                                           pf::Interface exportedInterface) {
    pf::Ref<AFXInterprocessServer> server(
        new AFXInterprocessServer(std::move(listener), std::move(delegate), std::move(exportedInterface)));
    // The delegate is set only after the Ref exists, because the weak pointer is taken from it. A
    // weak pointer keeps the listener from holding the server alive.
    server->xpcListener_->setDelegate(std::weak_ptr<pf::ListenerDelegate>(server));
    server->xpcListener_->resume();
    return server;
}

AFXInterprocessServer::AFXInterprocessServer(pf::Ref<pf::Listener> listener,
                                             std::weak_ptr<AFXInterprocessServerDelegate> delegate,
                                             pf::Interface exportedInterface)
    : xpcListener_(std::move(listener)), delegate_(std::move(delegate)), exportedInterface_(std::move(exportedInterface)) {}

// Stops any further accepts once the server is gone.
AFXInterprocessServer::~AFXInterprocessServer() { xpcListener_->invalidate(); }

bool AFXInterprocessServer::shouldAcceptNewConnection(pf::Listener& listener, const pf::Ref<pf::Connection>& connection) {
    KT_ASSERT(&listener == xpcListener_.get(), "self.xpcListener == listener");
    const auto delegate = delegate_.lock();
    // Without a live delegate there is no exported object to give, so the connection is refused.
    if (!delegate) return false;
    connection->setExportedInterface(exportedInterface_);
    connection->setExportedObject(delegate->interprocessServerMakeExportedObject(*this, connection));
    const std::weak_ptr<AFXInterprocessServer> weakServer =
        std::static_pointer_cast<AFXInterprocessServer>(shared_from_this());
    const std::weak_ptr<pf::Connection> weakConnection = connection;
    // Both captures are weak, so the handler stored on the connection keeps neither the connection
    // nor the server alive. It reports only when both and the delegate still exist.
    connection->setInvalidationHandler([weakServer, weakConnection] {
        const auto server = weakServer.lock();
        const auto connection = weakConnection.lock();
        const auto delegate = server ? server->delegate_.lock() : nullptr;
        if (delegate && connection)
            delegate->interprocessServerDidCloseConnection(*server, connection);
    });
    // Resumed last, after the interface, the object and the handler are in place, so no message or
    // invalidation arrives before they are set.
    connection->resume();
    return true;
}
