#pragma once

#include <string>

namespace pf {

// Stops the program after writing "<file>:<line> <function>: <message>" to the error stream
// and the log. Programming errors end here; they are never recoverable conditions.
[[noreturn]] void fatal(const std::string& message, const char* file, int line, const char* function);

}  // namespace pf

#define PF_FATAL(message) ::pf::fatal((message), __FILE__, __LINE__, __func__)

// Checks an internal invariant of the platform layer.
#define PF_ASSERT(condition)                                                   \
    do {                                                                       \
        if (!(condition)) [[unlikely]]                                         \
            PF_FATAL(std::string("Assertion failed: ") + #condition);          \
    } while (0)
