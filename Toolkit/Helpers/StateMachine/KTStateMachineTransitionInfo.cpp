/*
 * Implements the step record. copy builds a fresh info field by field, sharing the same target and
 * machine references, and removeTransition asks the owning machine to drop the rule named by the
 * info's handle.
 */
#include "Toolkit/Helpers/StateMachine/KTStateMachineTransitionInfo.h"

#include "Platform/Foundation/Format.h"
#include "Toolkit/Helpers/StateMachine/KTStateMachine.h"

PF_DEFINE_CLASS(KTStateMachineTransitionInfo, pf::Object)

pf::Ref<KTStateMachineTransitionInfo> KTStateMachineTransitionInfo::copy() const {
    auto info = pf::make<KTStateMachineTransitionInfo>();
    info->target_ = target_;
    info->stateMachine_ = stateMachine_;
    info->handle_ = handle_;
    info->action_ = action_;
    info->fromState_ = fromState_;
    info->toState_ = toState_;
    info->userInfo_ = userInfo_;
    return info;
}

bool KTStateMachineTransitionInfo::removeTransition() const {
    // False when no machine is set; otherwise the machine's own result.
    return stateMachine_ && stateMachine_->removeTransitionWithHandle(handle_);
}

std::string KTStateMachineTransitionInfo::description() const {
    return pf::format("<%@: %p; action = %@; from = %@; to = %@; handle = %@>", className(),
                      static_cast<const void*>(this), action_, fromState_, toState_, handle_);
}
