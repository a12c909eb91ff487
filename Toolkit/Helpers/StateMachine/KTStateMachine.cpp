/*
 * Runs a table-driven state machine whose rules sit in transitions_ in registration order.
 * performAction builds one transition info from the action and the current state, matches each
 * rule against it, commits the new state, runs the chosen handlers and then notifies the target. A
 * rule runs either its own handler or a target method found by name through KTMethodTable.
 * Handlers are collected before any of them runs, so rules they add or remove only affect later
 * steps.
 */
#include "Toolkit/Helpers/StateMachine/KTStateMachine.h"

#include <array>

#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/UUID.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/Helpers/MethodTable/KTMethodTable.h"
#include "Toolkit/Helpers/StateMachine/KTStateMachineTarget.h"
#include "Toolkit/Helpers/StateMachine/KTStateMachineTransitionInfo.h"

PF_DEFINE_CLASS(KTStateMachine, pf::Object)

namespace {

// Calls a method of the target found by name, with one argument taken from the info.
KTStateMachineTransitionHandler namedMethodHandler(const KTMethodTable::Method* method,
                                                   pf::Value (*argument)(const pf::Ref<KTStateMachineTransitionInfo>&)) {
    // The target is read from the info at call time; with no target the call is skipped.
    return [method, argument](const pf::Ref<KTStateMachineTransitionInfo>& info) {
        if (!info->target()) return;
        // The single argument is either the info itself or its user info, chosen by the extractor
        // passed in.
        const std::array<pf::Value, 1> arguments{argument(info)};
        (*method)(*info->target(), arguments);
    };
}

}  // namespace

pf::Ref<KTStateMachine> KTStateMachine::make(const std::shared_ptr<KTStateMachineTarget>& target,
                                             pf::Value initialState) {
    KT_PARAMETER_ASSERT_TEXT(!initialState.isNil(), "initialState");
    return pf::make<KTStateMachine>(target, std::move(initialState));
}

KTStateMachine::KTStateMachine(const std::shared_ptr<KTStateMachineTarget>& target, pf::Value initialState)
    : target_(target), state_(std::move(initialState)) {}

void KTStateMachine::setState(pf::Value state) {
    KT_PARAMETER_ASSERT_TEXT(!state.isNil(), "state");
    state_ = std::move(state);
}

pf::Value KTStateMachine::addTransitionOnAction(pf::Value action, pf::Value fromState, pf::Value toState,
                                                KTStateMachineTransitionHandler handler) {
    // Each rule gets a fresh random UUID, so even identical rules have distinct handles.
    pf::Value handle(pf::UUID::random());
    transitions_.push_back(pf::make<KTStateMachineTransition>(handle, std::move(action), std::move(fromState),
                                                              std::move(toState), std::move(handler)));
    return handle;
}

std::vector<pf::Value> KTStateMachine::addTransitionOnActionFromStates(
    const pf::Value& action, const std::vector<pf::Value>& fromStates, const pf::Value& toState,
    const KTStateMachineTransitionHandler& handler) {
    std::vector<pf::Value> handles;
    handles.reserve(fromStates.size());
    for (const pf::Value& fromState : fromStates) {
        handles.push_back(addTransitionOnAction(action, fromState, toState, handler));
    }
    return handles;
}

bool KTStateMachine::removeTransitionWithHandle(const pf::Value& handle) {
    for (auto it = transitions_.begin(); it != transitions_.end(); ++it) {
        if ((*it)->handle() == handle) {
            // Returns right after erasing, so the invalidated iterator is never advanced.
            transitions_.erase(it);
            return true;
        }
    }
    return false;
}

// The rule's own handler; without one, for a non-empty string action, the target's
// method "<action>WithTransitionInfo:" or else "<action>WithInfo:", resolved now and run
// later in the step.
KTStateMachineTransitionHandler KTStateMachine::effectiveHandler(const KTStateMachineTransition& transition,
                                                                 const KTStateMachineTransitionInfo& info) const {
    if (transition.handler()) return transition.handler();
    const std::string* name = info.action().string();
    // Numbers, other non-strings and the empty string never name a method; such a rule without its
    // own handler runs nothing and is not counted as affected.
    if (name == nullptr || name->empty()) return nullptr;
    const KTMethodTarget* target = info.target().get();
    if (auto* method = KTMethodTable::lookup(target, pf::format("%@WithTransitionInfo:", *name))) {
        return namedMethodHandler(method, [](const pf::Ref<KTStateMachineTransitionInfo>& i) { return pf::Value(i); });
    }
    if (auto* method = KTMethodTable::lookup(target, pf::format("%@WithInfo:", *name))) {
        return namedMethodHandler(method, [](const pf::Ref<KTStateMachineTransitionInfo>& i) { return i->userInfo(); });
    }
    return nullptr;
}

void KTStateMachine::performAction(const pf::Value& action, const pf::Value& userInfo) {
    KT_PARAMETER_ASSERT_TEXT(!action.isNil(), "action");
    KT_PARAMETER_ASSERT_TEXT(userInfo.isNil() || userInfo.dictionary() != nullptr, "userInfo");
    auto self = std::static_pointer_cast<KTStateMachine>(shared_from_this());

    auto info = pf::make<KTStateMachineTransitionInfo>();
    // Locked once per step. If the target is gone, named-method handlers skip their call and no
    // notification is sent.
    info->target_ = target_.lock();
    info->stateMachine_ = self;
    info->action_ = action;
    // fromState_ stays the starting state for the whole scan, so a to-state picked by one rule
    // doesn't change what later rules match.
    info->fromState_ = state_;
    info->userInfo_ = userInfo;

    std::vector<PendingHandler> pending;
    std::vector<pf::Value> affectedHandles;
    for (const auto& transition : transitions_) {
        if (!transition->matchesTransitionInfo(*info)) continue;
        // The last matching rule with a to-state wins. For example, "open" then nil ends at
        // "open", while "open" then "ajar" ends at "ajar".
        if (!transition->toState().isNil()) info->toState_ = transition->toState();
        // A matching rule with no handler still moves the state but is left out of the affected
        // handles.
        if (auto handler = effectiveHandler(*transition, *info)) {
            affectedHandles.push_back(transition->handle());
            pending.push_back({transition->handle(), std::move(handler)});
        }
    }

    // The state is set before any handler runs, so every handler sees the final state.
    if (!info->toState_.isNil()) state_ = info->toState_;

    for (const PendingHandler& entry : pending) {
        // Each handler gets its own copy carrying its rule's handle; the shared info keeps no
        // handle and is what the target receives.
        auto handlerInfo = info->copy();
        handlerInfo->handle_ = entry.handle;
        entry.handler(handlerInfo);
    }

    // Sent even when no rule matched. A step started from inside a handler has already sent its
    // own notification by now.
    if (info->target_) info->target_->stateMachineDidPerformTransiton(self, info, affectedHandles);
}
