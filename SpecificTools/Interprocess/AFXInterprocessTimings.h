#pragma once

#include <chrono>

#include "Platform/Dispatch/DispatchTime.h"

// How long the messaging layer waits and remembers. Tests shorten them.
struct AFXInterprocessTimings {
    pf::DispatchDuration connectionRetryDelay = std::chrono::seconds(5);
    pf::DispatchDuration reportStreamSetupLimit = std::chrono::seconds(20);
    // How long a service waits for each client's consent before its process quits.
    pf::DispatchDuration terminationQuestionLimit = std::chrono::seconds(10);
    // How long a service remembers a request it answered, to answer a resend of it again.
    pf::DispatchDuration answeredRequestMemory = std::chrono::seconds(60);
};
