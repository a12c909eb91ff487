#pragma once

#include <string>
#include <string_view>

#include "Platform/Foundation/LogRecord.h"

// How a log file line reads: the program's prefix, then the date, the level and the message,
// e.g. "<QuorixAgent>       2026-12-13 06:21:08.123 info: Serving com.quorix.AppsManagementService".
// The prefix of a tag is "<tag> " padded with spaces to 20 characters (a longer one is kept
// whole), so that the messages of the store's programs line up when their logs are read together.
// Thread rule: immutable; share it freely.
class AFXLogFormatter {
public:
    static constexpr std::size_t kPrefixWidth = 20;
    static std::string prefixForTag(std::string_view tag);

    explicit AFXLogFormatter(std::string prefix) : prefix_(std::move(prefix)) {}
    const std::string& prefix() const { return prefix_; }
    // The line for a record, without the line break.
    std::string formatLogMessage(const pf::LogRecord& record) const;

private:
    const std::string prefix_;
};
