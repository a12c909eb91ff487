#pragma once

#include <memory>
#include <string>

#include "Platform/Foundation/LogSink.h"
#include "Platform/IPC/FileDescriptor.h"

// Hands log records to the system log: datagrams in the local syslog format
// ("<PRI>Mmm dd hh:mm:ss TAG[pid]: message", facility user) on the log socket, /dev/log unless
// QUORIX_SYSLOG_SOCKET names another (tests listen on one of their own). Records that can't be
// delivered (no daemon reading, a full queue) are dropped without waiting.
// Thread rule: as every sink, called by the log one record at a time; no locking of its own.
class AFXSystemLogSink : public pf::LogSink {
public:
    static constexpr const char* kSocketVariable = "QUORIX_SYSLOG_SOCKET";
    static std::string socketPath();

    // Null when there is no log socket to talk to.
    static std::shared_ptr<AFXSystemLogSink> make(std::string tag);

    void write(const pf::LogRecord& record) override;

private:
    AFXSystemLogSink(std::string tag, pf::FileDescriptor socket) : tag_(std::move(tag)), socket_(std::move(socket)) {}

    const std::string tag_;
    const pf::FileDescriptor socket_;
};
