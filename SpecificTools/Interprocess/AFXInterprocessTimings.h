#pragma once

#include <chrono>
#include <cstddef>

#include "Platform/Dispatch/DispatchTime.h"

// How long the messaging layer waits and how much it remembers. Tests shorten them.
struct AFXInterprocessTimings {
    pf::DispatchDuration connectionRetryDelay = std::chrono::seconds(5);
    pf::DispatchDuration reportStreamSetupLimit = std::chrono::seconds(20);
    // How long an answer waits for the reports it announced while their stream lives.
    pf::DispatchDuration announcedReportsLimit = std::chrono::seconds(20);
    // How long a service waits for each client's consent before its process quits.
    pf::DispatchDuration terminationQuestionLimit = std::chrono::seconds(10);
    // How long a service remembers a request it answered, to answer a resend of it again.
    pf::DispatchDuration answeredRequestMemory = std::chrono::seconds(60);
    // The archived bytes of the answers a service remembers at once (twice the largest frame),
    // besides at most 4096 of them; the oldest are forgotten first, and an answer larger than
    // the whole budget is not remembered.
    std::size_t answeredRequestMemoryBytes = 32u << 20;
    // Report streams one client connection may hold open; asking for more is refused.
    std::size_t reportStreamsPerConnection = 64;
    // Requests a service remembers while they run, to join resends to them; beyond it, new
    // requests still run, but a resend of one of them would run again.
    std::size_t requestsInProgressMemory = 4096;
    // Copies of one request (resends) that wait for its answer; the oldest goes first.
    std::size_t resendsWaitingPerRequest = 16;
};
