#pragma once

#include "Platform/Foundation/Log.h"

// The toolkit's leveled log calls, in the framework's printf style. Each carries its
// source file, function and line, and formats its message only when the level is enabled.
#define KT_LOG_ERROR(...) PF_LOG_ERROR(__VA_ARGS__)
#define KT_LOG_WARN(...) PF_LOG_WARN(__VA_ARGS__)
#define KT_LOG_INFO(...) PF_LOG_INFO(__VA_ARGS__)
#define KT_LOG_DEBUG(...) PF_LOG_DEBUG(__VA_ARGS__)
#define KT_LOG_VERBOSE(...) PF_LOG_VERBOSE(__VA_ARGS__)
