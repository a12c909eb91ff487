/*
 * Implements one rule of the state machine: a handle, an optional action, from-state and to-state,
 * and a handler, all set once by the friend constructor. matchesTransitionInfo treats a nil action
 * or from-state as a wildcard. isEqual and hash both use only action, from-state and to-state, so
 * equal rules hash alike, while description also shows the handle.
 */
#include "Toolkit/Helpers/StateMachine/KTStateMachineTransition.h"

#include "Platform/Foundation/Format.h"
#include "Toolkit/Helpers/StateMachine/KTStateMachineTransitionInfo.h"

PF_DEFINE_CLASS(KTStateMachineTransition, pf::Object)

namespace {

// Nil adds 0 to the rule's XOR hash, so a rule whose three fields are all nil hashes to 0.
std::size_t hashOrZero(const pf::Value& value) {
    return value.isNil() ? 0 : value.hash();
}

}  // namespace

KTStateMachineTransition::KTStateMachineTransition(pf::Value handle, pf::Value action, pf::Value fromState,
                                                   pf::Value toState, KTStateMachineTransitionHandler handler)
    : handle_(std::move(handle)),
      action_(std::move(action)),
      fromState_(std::move(fromState)),
      toState_(std::move(toState)),
      handler_(std::move(handler)) {}

bool KTStateMachineTransition::matchesTransitionInfo(const KTStateMachineTransitionInfo& info) const {
    // Example: a rule with a nil action and from-state "idle" matches every action taken in
    // "idle"; the to-state is never checked here.
    return (action_.isNil() || action_ == info.action()) &&
           (fromState_.isNil() || fromState_ == info.fromState());
}

bool KTStateMachineTransition::isEqual(const pf::Object& other) const {
    const auto* transition = dynamic_cast<const KTStateMachineTransition*>(&other);
    return transition != nullptr && transition->action_ == action_ &&
           transition->fromState_ == fromState_ && transition->toState_ == toState_;
}

std::size_t KTStateMachineTransition::hash() const {
    return hashOrZero(action_) ^ hashOrZero(fromState_) ^ hashOrZero(toState_);
}

std::string KTStateMachineTransition::description() const {
    return pf::format("<%@: %p; action = %@; from = %@; to = %@; handle = %@>", className(),
                      static_cast<const void*>(this), action_, fromState_, toState_, handle_);
}
