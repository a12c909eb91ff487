#pragma once

#include <optional>
#include <string>

// Reads a password, one line, from a descriptor. On a terminal it first writes the prompt to
// `promptDescriptor` and turns the terminal's echo off while the line is typed; the terminal's
// settings are put back on every way out: the line read, end of input, a read error, and the
// signals that end or stop the program (SIGINT, SIGTERM, SIGHUP, SIGQUIT end it with the
// settings restored; SIGTSTP restores them before the stop and SIGCONT turns echo off again).
// Elsewhere (a pipe, a file) the first line is read as it is, without a prompt.
//
// nullopt at end of input before anything was typed, or on a read error. The line ends at
// "\n" (a "\r" before it is dropped).
//
// Thread rule: main thread only; one prompt at a time per process (it owns the signal
// dispositions it sets while it waits, and gives the earlier ones back).
class AFXPasswordPrompt {
public:
    static std::optional<std::string> read(const std::string& prompt, int inputDescriptor = 0,
                                           int promptDescriptor = 2);
};
