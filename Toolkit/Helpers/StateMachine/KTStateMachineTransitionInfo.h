#pragma once

#include <memory>

#include "Platform/Foundation/Object.h"

class KTStateMachine;
class KTStateMachineTarget;

// What one step of a KTStateMachine did: handed to transition handlers (each gets its own
// copy carrying its rule's handle) and to the target's notification (without a handle).
// It holds the target strongly, so the target stays alive while handlers run.
// Thread rule: read it on the thread of the step; it is not changed after the step.
class KTStateMachineTransitionInfo : public pf::Object {
    PF_DECLARE_CLASS(KTStateMachineTransitionInfo)

public:
    const std::shared_ptr<KTStateMachineTarget>& target() const { return target_; }
    const pf::Ref<KTStateMachine>& stateMachine() const { return stateMachine_; }
    const pf::Value& handle() const { return handle_; }
    const pf::Value& action() const { return action_; }
    const pf::Value& fromState() const { return fromState_; }
    // Nil when no matching rule named a state to go to.
    const pf::Value& toState() const { return toState_; }
    // A dictionary, or nil when the action came without one.
    const pf::Value& userInfo() const { return userInfo_; }

    // A new info with all fields equal.
    pf::Ref<KTStateMachineTransitionInfo> copy() const;
    // Removes the rule this info's handle names from the machine: a handler's way to
    // unregister its own rule.
    bool removeTransition() const;

    std::string description() const override;

private:
    friend class KTStateMachine;
    KTStateMachineTransitionInfo() = default;

    std::shared_ptr<KTStateMachineTarget> target_;
    pf::Ref<KTStateMachine> stateMachine_;
    pf::Value handle_;
    pf::Value action_;
    pf::Value fromState_;
    pf::Value toState_;
    pf::Value userInfo_;
};
