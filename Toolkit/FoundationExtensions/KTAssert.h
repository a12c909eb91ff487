#pragma once

#include "Platform/Foundation/Assert.h"
#include "Platform/Foundation/Format.h"

// The toolkit's assertions. Each failure is a programming error: it logs the message with
// the failing place and stops the program (pf::fatal). They stay on in every build.

// A parameter check: "Invalid parameter not satisfying: <the condition as written>".
#define KT_PARAMETER_ASSERT(condition) KT_PARAMETER_ASSERT_TEXT(condition, #condition)

// The same where the message must quote the condition in other words than the C++ ones,
// e.g. KT_PARAMETER_ASSERT_TEXT(value != nullptr, "nil != value").
#define KT_PARAMETER_ASSERT_TEXT(condition, text)                                                    \
    do {                                                                                             \
        if (!(condition)) [[unlikely]]                                                               \
            PF_FATAL(::pf::format("Invalid parameter not satisfying: %@", text));                    \
    } while (0)

// The body of an operation that subclasses must override.
#define KT_ABSTRACT_METHOD() PF_FATAL("This implementation belongs to abstract method. We should not get here")

// A branch that cannot be taken.
#define KT_NOT_REACHED() PF_FATAL("We should not get here")

// A check with a message in the framework's printf style.
#define KT_ASSERT(condition, formatText, ...)                                                        \
    do {                                                                                             \
        if (!(condition)) [[unlikely]]                                                               \
            PF_FATAL(::pf::format(formatText __VA_OPT__(, ) __VA_ARGS__));                           \
    } while (0)
