#pragma once

#include <vector>

#include "Platform/Foundation/Ref.h"
#include "Platform/Foundation/Value.h"
#include "Toolkit/Helpers/MethodTable/KTMethodTarget.h"

class KTStateMachine;
class KTStateMachineTransitionInfo;

// The owner of a KTStateMachine. Besides the notification below, the machine calls the
// target's methods named after string actions, "<action>WithTransitionInfo:" (given the
// transition info) or "<action>WithInfo:" (given the user info), for rules that have no
// handler of their own; the target lists them in its methodTable().
// Thread rule: called on the thread that performs the machine's actions.
class KTStateMachineTarget : public virtual KTMethodTarget {
public:
    // After every step, also when no rule matched: the info (without a handle) and the
    // handles of the rules whose handlers ran. Does nothing unless overridden.
    virtual void stateMachineDidPerformTransiton(const pf::Ref<KTStateMachine>& stateMachine,
                                                 const pf::Ref<KTStateMachineTransitionInfo>& info,
                                                 const std::vector<pf::Value>& affectedHandles) {
        (void)stateMachine;
        (void)info;
        (void)affectedHandles;
    }
};
