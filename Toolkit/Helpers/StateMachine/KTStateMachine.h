#pragma once

#include <memory>
#include <vector>

#include "Platform/Foundation/Object.h"
#include "Toolkit/Helpers/StateMachine/KTStateMachineTransition.h"

class KTStateMachineTarget;
class KTStateMachineTransitionInfo;

// A table-driven state machine. The owner (the target, held weakly) registers rules and
// feeds actions; each step moves to the state named by the last matching rule, then runs
// the handlers of the matching rules in registration order, then tells the target.
// States, actions and handles are values (nil has the meanings given on each rule).
// A handler may perform further actions on the same machine (the inner step completes
// before the outer step's remaining handlers run) and may add or remove rules.
//
// Thread rule: not synchronised; use a machine from one thread or one serial queue at a
// time. Handlers and the target's methods run synchronously inside performAction().
class KTStateMachine : public pf::Object {
    PF_DECLARE_CLASS(KTStateMachine)

public:
    // The initial state must not be nil ("Invalid parameter not satisfying: initialState").
    static pf::Ref<KTStateMachine> make(const std::shared_ptr<KTStateMachineTarget>& target,
                                        pf::Value initialState);

    std::shared_ptr<KTStateMachineTarget> target() const { return target_.lock(); }
    void setTarget(const std::shared_ptr<KTStateMachineTarget>& target) { target_ = target; }
    const pf::Value& state() const { return state_; }
    // The state must not be nil.
    void setState(pf::Value state);
    const std::vector<pf::Ref<KTStateMachineTransition>>& transitions() const { return transitions_; }

    // Appends a rule and returns its handle. Nil action: every action; nil from-state:
    // every state; nil to-state: stay; an empty handler: the target's named method, if any.
    pf::Value addTransitionOnAction(pf::Value action, pf::Value fromState, pf::Value toState,
                                    KTStateMachineTransitionHandler handler);
    // One rule per from-state, in order; their handles in the same order.
    std::vector<pf::Value> addTransitionOnActionFromStates(const pf::Value& action,
                                                           const std::vector<pf::Value>& fromStates,
                                                           const pf::Value& toState,
                                                           const KTStateMachineTransitionHandler& handler);
    // Removes the first rule with that handle; false when there is none.
    bool removeTransitionWithHandle(const pf::Value& handle);

    // Runs one step. The action must not be nil; userInfo is a dictionary or nil.
    void performAction(const pf::Value& action, const pf::Value& userInfo = {});

private:
    KTStateMachine(const std::shared_ptr<KTStateMachineTarget>& target, pf::Value initialState);

    struct PendingHandler {
        pf::Value handle;
        KTStateMachineTransitionHandler handler;
    };
    KTStateMachineTransitionHandler effectiveHandler(const KTStateMachineTransition& transition,
                                                     const KTStateMachineTransitionInfo& info) const;

    std::weak_ptr<KTStateMachineTarget> target_;
    pf::Value state_;
    std::vector<pf::Ref<KTStateMachineTransition>> transitions_;
};
