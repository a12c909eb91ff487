/*
 * Wraps connection making in a proactor group so that one attempt serves every waiting fetch.
 * fetchXPCConnection registers a completion handler on the group's default action. The group runs
 * makeConnectionWithAction, which calls makeConnection (retrying once) over makeConnectionOnce.
 * The outcome is stored on the action under kConnectionOrErrorKey for the handlers to read. The
 * delegate supplies, sets up and is told about each connection, and every callback holds the
 * client only weakly.
 */
#include "SpecificTools/Interprocess/AFXInterprocessClient.h"

#include "SpecificTools/Errors/AFXErrors.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"
#include "Toolkit/Helpers/Proactor/KTProactorAction.h"
#include "Toolkit/Helpers/Proactor/KTProactorGroup.h"
#include "Toolkit/Helpers/Proactor/KTProactorResult.h"
#include "Toolkit/Helpers/ValueOrError/KTValueOrErrorObject.h"

PF_DEFINE_CLASS(AFXInterprocessClient, pf::Object)

pf::Ref<AFXInterprocessClient> AFXInterprocessClient::make(pf::Interface remoteObjectInterface, std::string tierName,
                                                           std::weak_ptr<AFXInterprocessClientDelegate> delegate,
                                                           AFXInterprocessTimings timings) {
    pf::Ref<AFXInterprocessClient> client(
        new AFXInterprocessClient(std::move(remoteObjectInterface), std::move(tierName), std::move(delegate), timings));
    // Done after construction because a weak reference needs the client already owned by a Ref.
    // The group's handler captures it weakly, so the proactor the client owns does not keep the
    // client alive.
    client->proactor_ = KTProactor::make(client);
    const std::weak_ptr<AFXInterprocessClient> weakClient = client;
    client->proactor_->addGroupWithID(std::string(kMakeConnectionGroup), true, [weakClient](const pf::Ref<KTProactorAction>& action) {
        if (auto self = weakClient.lock()) self->makeConnectionWithAction(action);
    });
    return client;
}

AFXInterprocessClient::AFXInterprocessClient(pf::Interface remoteObjectInterface, std::string tierName,
                                             std::weak_ptr<AFXInterprocessClientDelegate> delegate,
                                             AFXInterprocessTimings timings)
    : remoteObjectInterface_(std::move(remoteObjectInterface)),
      tierName_(std::move(tierName)),
      delegate_(std::move(delegate)),
      timings_(timings),
      retryQueue_(KTBuildInternalDispatchQueue("AFXInterprocessClient.retry")) {}

std::weak_ptr<AFXInterprocessClient> AFXInterprocessClient::weakSelf() {
    // Requires the client to be owned by a Ref, which make() ensures.
    return std::static_pointer_cast<AFXInterprocessClient>(shared_from_this());
}

void AFXInterprocessClient::fetchXPCConnection(ConnectionCallback callback) {
    const pf::Ref<KTProactorAction> action = proactor_->groupWithID(kMakeConnectionGroup)->defaultAction();
    action->addCompletionHandler([callback = std::move(callback)](const pf::Ref<KTProactorResult>& result) {
        const auto outcome = result->objectForKey(kConnectionOrErrorKey).objectAs<KTValueOrErrorObject>();
        // With no stored outcome, report the action's own error if it has one, else a
        // missing-service error.
        if (!outcome) {
            callback(result->error() ? result->error()
                                     : afx_makeErrorOfMissingServiceNamed("interprocess client", "making a connection"));
        } else if (outcome->hasValue()) {
            callback(outcome->value().objectAs<pf::Connection>());
        } else {
            callback(outcome->error());
        }
    });
}

void AFXInterprocessClient::makeConnectionWithAction(const pf::Ref<KTProactorAction>& action) {
    const auto self = weakSelf();
    makeConnection(true, [self, action](const ConnectionResult& result) {
        // The outcome is stored before complete() so the result handed to the completion handlers
        // can carry it; reset() then readies the action so that the next fetch starts a new
        // attempt.
        action->setObject(result.hasValue() ? KTValueOrErrorObject::withValue(pf::Value(result.value()))
                                            : KTValueOrErrorObject::withError(result.error()),
                          kConnectionOrErrorKey);
        action->complete();
        action->reset();
        const auto client = self.lock();
        const auto delegate = client ? client->delegate_.lock() : nullptr;
        // Only successful connections are announced, and only while both client and delegate still
        // exist.
        if (delegate && result.hasValue()) delegate->interprocessClientDidEstablishConnection(*client, result.value());
    });
}

void AFXInterprocessClient::makeConnection(bool canRetry, ConnectionCallback callback) {
    const auto self = weakSelf();
    makeConnectionOnce([self, canRetry, callback = std::move(callback)](const ConnectionResult& result) {
        const auto client = self.lock();
        // No retry after success, on the second attempt (canRetry false), or once the client or
        // delegate is gone, so at most two attempts are made.
        if (result.hasValue() || !canRetry || !client || client->delegate_.expired()) {
            callback(result);
            return;
        }
        client->retryQueue_->asyncAfter(pf::dispatchTimeAfter(client->timings_.connectionRetryDelay), [self, callback] {
            if (const auto client = self.lock()) {
                client->makeConnection(false, callback);
            } else {
                // The client went away during the delay; the waiting callback still gets an
                // answer.
                callback(afx_makeErrorOfMissingServiceNamed("interprocess client", "making a connection"));
            }
        });
    });
}

void AFXInterprocessClient::makeConnectionOnce(ConnectionCallback callback) {
    const auto delegate = delegate_.lock();
    // Without a delegate no connection can be asked for, so fail at once.
    if (!delegate) {
        callback(afx_makeErrorOfMissingServiceNamed("delegate as AFXInterprocessClientDelegate", "making a connection"));
        return;
    }
    const auto self = weakSelf();
    delegate->interprocessClientMakeXPCConnection(*this, [self, callback = std::move(callback)](const ConnectionResult& made) {
        const auto client = self.lock();
        if (!made.hasValue() || !client) {
            // A connection made after the client was released is reported as an error; a failure
            // is passed on unchanged.
            callback(made.hasValue() ? ConnectionResult(afx_makeErrorOfMissingServiceNamed("interprocess client", "making a connection"))
                                     : made);
            return;
        }
        const pf::Ref<pf::Connection>& connection = made.value();
        connection->setRemoteInterface(client->remoteObjectInterface_);
        const std::weak_ptr<pf::Connection> weakConnection = connection;
        // One handler serves both invalidation and interruption. It holds client and connection
        // weakly, so the connection's own handlers keep neither alive, and it does nothing once
        // either is gone.
        const auto lost = [self, weakConnection] {
            const auto client = self.lock();
            const auto connection = weakConnection.lock();
            const auto delegate = client ? client->delegate_.lock() : nullptr;
            if (delegate && connection) delegate->interprocessClientDidLooseConnection(*client, connection);
        };
        connection->setInvalidationHandler(lost);
        connection->setInterruptionHandler(lost);
        // Resumed before the delegate's setup step, which then completes the attempt through
        // callback.
        connection->resume();
        // The delegate is looked up again because it may have gone while the connection was being
        // made; without it, the resumed connection is returned as it is.
        if (const auto delegate = client->delegate_.lock()) {
            delegate->interprocessClientSetupXPCConnection(*client, connection, callback);
        } else {
            callback(connection);
        }
    });
}
