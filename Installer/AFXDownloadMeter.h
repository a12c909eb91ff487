#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// Turns the byte counts of a running download into a smoothed speed and time left, as
// terminal download tools show them, and formats them for the status line.
//
// The speed is an exponentially weighted average of the rate between samples (a time
// constant of about three seconds), so one slow or fast moment does not make the figures
// jump; samples closer together than 100 ms are merged into the next one.
//
// Thread rule: not synchronised; the headless installer uses it on the main thread.
class AFXDownloadMeter {
public:
    using Clock = std::chrono::steady_clock;

    // Records that `bytes` have arrived in all by `now`. A count lower than the last one
    // (a fresh transfer) starts the meter again.
    void sample(std::int64_t bytes, Clock::time_point now = Clock::now());
    void reset();

    // Bytes per second, once two samples far enough apart are known.
    std::optional<double> bytesPerSecond() const;
    // Seconds until `total` bytes have arrived at the current speed.
    std::optional<double> secondsLeft(std::int64_t total) const;

    // "512 B", "12.3 kB", "4.0 MB", "1.25 GB" (decimal units, as download tools use).
    static std::string formatBytes(double bytes);
    // "7 s", "1:05", "2:03:04".
    static std::string formatDuration(double seconds);

private:
    std::optional<Clock::time_point> lastTime_;
    std::int64_t lastBytes_ = 0;
    std::optional<double> speed_;
};
