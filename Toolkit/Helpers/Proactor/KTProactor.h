#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Object.h"
#include "Toolkit/Helpers/Proactor/KTProactorGroup.h"

class KTProactorAction;
class KTProactorDelegate;

// Runs asynchronous work for its delegate and merges concurrent requests for the same
// work: groups (by identifier) of actions (by argument), see KTProactorAction. User code
// — group handlers, delegate handler methods, completion handlers and hooks — runs on
// invocationQueue(), never on the internal queue.
//
// Thread rule: thread-safe. One serial internal queue ("com.brevik.Proactor.internal-queue")
// owns the state of the proactor and of all its groups, actions and results; adding and
// finding groups wait for it, so they must not be called from it.
class KTProactor : public pf::Object {
    PF_DECLARE_CLASS(KTProactor)

public:
    using HandlerBlock = KTProactorGroup::HandlerBlock;

    // The delegate is required ("Invalid parameter not satisfying: delegate").
    static pf::Ref<KTProactor> make(const std::shared_ptr<KTProactorDelegate>& delegate);
    // The global concurrent queue of utility QoS.
    static const pf::DispatchQueueRef& invocationQueue();

    std::shared_ptr<KTProactorDelegate> delegate() const { return delegate_.lock(); }
    const pf::DispatchQueueRef& internalQueue() const { return internalQueue_; }

    // Adds a group; identifier and handler are required ("groupID", "handlerBlock"), and an
    // identifier may be added once ("!self.groupsByID[groupID]").
    pf::Ref<KTProactorGroup> addGroupWithID(std::string groupID, bool startsActionAutomatically,
                                            HandlerBlock handlerBlock);
    // The same with a handler that calls the delegate's method named `delegateHandlerSelector`
    // (from its methodTable()) with the action, on the invocation queue, while the delegate
    // exists. The delegate must have that method.
    pf::Ref<KTProactorGroup> addGroupWithID(std::string groupID, bool startsActionAutomatically,
                                            std::string delegateHandlerSelector);
    // The group, or null.
    pf::Ref<KTProactorGroup> groupWithID(std::string_view groupID) const;
    pf::Ref<KTProactorGroup> operator[](std::string_view groupID) const { return groupWithID(groupID); }

private:
    KTProactor(const std::shared_ptr<KTProactorDelegate>& delegate);

    const std::weak_ptr<KTProactorDelegate> delegate_;
    const pf::DispatchQueueRef internalQueue_;
    std::unordered_map<std::string, pf::Ref<KTProactorGroup>> groupsByID_;  // internal queue
};
