#pragma once

#include <memory>
#include <string>

#include "Platform/IPC/Interface.h"
#include "SpecificTools/Interprocess/AFXInterprocessClientDelegate.h"
#include "SpecificTools/Interprocess/AFXInterprocessTimings.h"
#include "Toolkit/Helpers/Proactor/KTProactor.h"
#include "Toolkit/Helpers/Proactor/KTProactorDelegate.h"

// Makes connections to one service for its delegate, one attempt at a time: callers that
// ask while an attempt runs share its outcome (proactor group "makeXPCConnection"). An
// attempt asks the delegate for a connection, installs the remote interface and a loss
// handler, resumes it and lets the delegate set it up; when that fails it tries once more
// after the retry delay. Each fetch after a finished attempt makes a new connection — the
// delegate keeps the one it uses.
// Thread rule: thread-safe; callbacks run on the proactor's invocation queue or the
// delegate's queues.
class AFXInterprocessClient : public pf::Object, public KTProactorDelegate {
    PF_DECLARE_CLASS(AFXInterprocessClient)

public:
    using ConnectionResult = AFXInterprocessClientDelegate::ConnectionResult;
    using ConnectionCallback = AFXInterprocessClientDelegate::ConnectionCallback;
    static constexpr std::string_view kMakeConnectionGroup = "makeXPCConnection";
    static constexpr std::string_view kConnectionOrErrorKey = "xpcConnectionOrError";

    static pf::Ref<AFXInterprocessClient> make(pf::Interface remoteObjectInterface, std::string tierName,
                                               std::weak_ptr<AFXInterprocessClientDelegate> delegate,
                                               AFXInterprocessTimings timings = {});

    const std::string& tierName() const { return tierName_; }
    void fetchXPCConnection(ConnectionCallback callback);

private:
    AFXInterprocessClient(pf::Interface remoteObjectInterface, std::string tierName,
                          std::weak_ptr<AFXInterprocessClientDelegate> delegate, AFXInterprocessTimings timings);
    std::weak_ptr<AFXInterprocessClient> weakSelf();
    void makeConnectionWithAction(const pf::Ref<KTProactorAction>& action);
    void makeConnection(bool canRetry, ConnectionCallback callback);
    void makeConnectionOnce(ConnectionCallback callback);

    const pf::Interface remoteObjectInterface_;
    const std::string tierName_;
    const std::weak_ptr<AFXInterprocessClientDelegate> delegate_;
    const AFXInterprocessTimings timings_;
    const pf::DispatchQueueRef retryQueue_;
    pf::Ref<KTProactor> proactor_;  // set once by make()
};
