#pragma once

#include <sys/types.h>

#include "Platform/Registry/ApplicationRecord.h"

namespace pf {

// A process whose executable lies inside an application bundle.
// Thread rule: a value type.
struct RunningApplication {
    pid_t processIdentifier = -1;
    std::string executablePath;
    ApplicationRecord application;
};

}  // namespace pf
