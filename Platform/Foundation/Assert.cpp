/*
 * Writes the report to stderr and flushes it before calling the log and abort, so the message is
 * already out whatever those do.
 */
#include "Platform/Foundation/Assert.h"

#include <cstdio>
#include <cstdlib>

#include "Platform/Foundation/Log.h"

namespace pf {

void fatal(const std::string& message, const char* file, int line, const char* function) {
    std::fprintf(stderr, "%s:%d %s: %s\n", file, line, function, message.c_str());
    std::fflush(stderr);
    Log::writeFatal(file, function, line, message);
    std::abort();
}

}  // namespace pf
