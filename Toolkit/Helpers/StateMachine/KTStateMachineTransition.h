#pragma once

#include <cstddef>
#include <functional>

#include "Platform/Foundation/Object.h"

class KTStateMachineTransitionInfo;

using KTStateMachineTransitionHandler =
    std::function<void(const pf::Ref<KTStateMachineTransitionInfo>& info)>;

// One rule of a KTStateMachine: on `action` (nil: any action) in `fromState` (nil: any
// state) go to `toState` (nil: stay) and run `handler` (may be empty). Two rules are equal
// when their action, from-state and to-state are; handle and handler take no part.
// Thread rule: immutable after the machine has made it.
class KTStateMachineTransition : public pf::Object {
    PF_DECLARE_CLASS(KTStateMachineTransition)

public:
    const pf::Value& handle() const { return handle_; }
    const pf::Value& action() const { return action_; }
    const pf::Value& fromState() const { return fromState_; }
    const pf::Value& toState() const { return toState_; }
    const KTStateMachineTransitionHandler& handler() const { return handler_; }

    // Whether the rule applies to a step: its action is nil or the info's action, and its
    // from-state nil or the info's from-state.
    bool matchesTransitionInfo(const KTStateMachineTransitionInfo& info) const;

    bool isEqual(const pf::Object& other) const override;
    std::size_t hash() const override;
    std::string description() const override;

private:
    friend class KTStateMachine;
    KTStateMachineTransition(pf::Value handle, pf::Value action, pf::Value fromState, pf::Value toState,
                             KTStateMachineTransitionHandler handler);

    const pf::Value handle_;
    const pf::Value action_;
    const pf::Value fromState_;
    const pf::Value toState_;
    const KTStateMachineTransitionHandler handler_;
};
