#pragma once

#include "Platform/Foundation/LogRecord.h"

namespace pf {

// A destination of log records (the console, a file, the system log, a test's capture).
// Thread rule: the log calls a sink from any thread, but never two calls at a time, so an
// implementation needs no locking of its own.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord& record) = 0;
    virtual void flush() {}
};

}  // namespace pf
