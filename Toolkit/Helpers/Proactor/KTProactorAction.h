#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Dictionary.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Toolkit/Helpers/StateMachine/KTStateMachineTarget.h"

class KTProactorDelegate;
class KTProactorGroup;

// The error a run gets when nobody is left to do its work: its group (and so its proactor)
// or the delegate whose method does the work is gone.
inline constexpr std::string_view KTProactorErrorDomain = "com.brevik.ProactorErrorDomain";
inline constexpr std::int64_t KTProactorErrorCodeWorkerGone = -1;
pf::Ref<pf::Error> KTProactorWorkerGoneError(std::string_view groupID);
class KTProactorResult;
class KTStateMachine;

// The one piece of work of a proactor group for one argument, shared by everybody who asks
// for it. The first completion handler starts it (in a group that starts automatically);
// handlers added while it runs join the run; handlers added after it completed get the
// stored result at once, until reset() or restart(). The work stores its outcome with
// setObject()/setError() and calls complete(); completion hooks, if any, run first, each
// calling complete() again to go on. A state machine drives it:
//   idle --start/restart--> running --complete--> completing --(no hook left)--> completed
//   completed --reset--> idle;  completed --restart--> running (values and hooks dropped)
// Operations that don't apply in the current state are ignored.
//
// Thread rule: thread-safe. State is owned by the proactor's internal queue; start,
// restart, complete, reset and addCompletionHandler are queued there and return at once,
// the other operations wait for the queue, so they must not be called from it (user code
// never runs there). Handlers and hooks run on KTProactor::invocationQueue().
class KTProactorAction : public pf::Object, public KTStateMachineTarget {
    PF_DECLARE_CLASS(KTProactorAction)

public:
    using CompletionHandler = std::function<void(const pf::Ref<KTProactorResult>& result)>;
    using CompletionHook = std::function<void(const pf::Ref<KTProactorAction>& action)>;

    // The group is required ("Invalid parameter not satisfying: group"). A nil argument is
    // stored as the null placeholder (the default action).
    static pf::Ref<KTProactorAction> make(const pf::Ref<KTProactorGroup>& group, const pf::Value& argument);

    pf::Ref<KTProactorGroup> group() const { return group_.lock(); }
    std::shared_ptr<KTProactorDelegate> delegate() const { return delegate_.lock(); }
    const pf::Value& argument() const { return argument_; }
    const std::string& groupID() const { return groupID_; }
    const pf::DispatchQueueRef& internalQueue() const { return internalQueue_; }

    void start();
    void restart();
    void complete();
    void reset();
    void addCompletionHandler(CompletionHandler handler);
    void addCompletionHook(CompletionHook hook);

    // The current result's values. A nil value or empty key is ignored.
    void setObject(pf::Value value, std::string_view key);
    pf::Value objectForKey(std::string_view key) const;
    pf::Value operator[](std::string_view key) const { return objectForKey(key); }
    // Changes several values as one step. The block runs on the internal queue while the
    // action waits for it: it must not call back into this action (or any other of the
    // proactor), which would wait for the queue it runs on.
    void updateWithBlock(const std::function<void(pf::Dictionary& objectsByKey)>& block);
    void setError(const pf::Ref<pf::Error>& error);
    pf::Ref<pf::Error> error() const;
    bool isCompleted() const;

    std::string description() const override;

private:
    KTProactorAction(const pf::Ref<KTProactorGroup>& group, pf::Value argument);
    void buildStateMachine();
    pf::Ref<KTProactorAction> self();
    void perform(int machineAction, pf::Value userInfo = {});
    void syncOnInternalQueue(const std::function<void()>& work) const;

    // Transition handlers; they run on the internal queue.
    void launch();
    void reinitialise();
    void completeNextHookOrFinish();
    void finish();
    void queueHandlerWhileIdle(const pf::Value& userInfo);
    void appendHandler(const pf::Value& userInfo);
    void deliverStoredResult(const pf::Value& userInfo);
    void appendHook(const pf::Value& userInfo);

    const pf::WeakRef<KTProactorGroup> group_;
    const std::weak_ptr<KTProactorDelegate> delegate_;
    const pf::Value argument_;
    const std::string groupID_;
    const pf::DispatchQueueRef internalQueue_;

    // Owned by the internal queue.
    pf::Ref<KTStateMachine> stateMachine_;
    pf::Ref<KTProactorResult> result_;
    std::vector<CompletionHandler> completionHandlers_;
    std::vector<CompletionHook> completionHooks_;
};
