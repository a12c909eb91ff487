#pragma once

#include "Toolkit/Helpers/MethodTable/KTMethodTarget.h"

// The owner of a KTProactor. Groups made with a delegate handler method call that method,
// by name, from the delegate's methodTable() with the action as its one argument.
class KTProactorDelegate : public virtual KTMethodTarget {};
