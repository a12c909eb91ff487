/*
 * Keeps the last byte count and time, folds each new rate into a smoothed speed and derives the
 * time left from it; the two formatters are stateless.
 */
#include "Installer/AFXDownloadMeter.h"

#include <cmath>

#include "Platform/Foundation/Format.h"

namespace {

constexpr double kTimeConstantSeconds = 3.0;
constexpr double kMinimumSampleSeconds = 0.1;

}  // namespace

void AFXDownloadMeter::sample(std::int64_t bytes, Clock::time_point now) {
    // The first sample, or a count lower than the last, only sets the baseline.
    if (!lastTime_ || bytes < lastBytes_) {
        reset();
        lastTime_ = now;
        lastBytes_ = bytes;
        return;
    }
    const double elapsed = std::chrono::duration<double>(now - *lastTime_).count();
    // Returning without moving the baseline lets bytes accumulate until 100 ms have passed.
    if (elapsed < kMinimumSampleSeconds) return;
    const double rate = static_cast<double>(bytes - lastBytes_) / elapsed;
    // Longer gaps weigh more. A gap of 0.5 s gives a weight of about 0.154, so a speed of 1000
    // meeting a rate of 2000 becomes about 1154.
    const double weight = 1.0 - std::exp(-elapsed / kTimeConstantSeconds);
    speed_ = speed_ ? *speed_ + weight * (rate - *speed_) : rate;
    lastTime_ = now;
    lastBytes_ = bytes;
}

void AFXDownloadMeter::reset() {
    lastTime_.reset();
    lastBytes_ = 0;
    speed_.reset();
}

std::optional<double> AFXDownloadMeter::bytesPerSecond() const {
    return speed_;
}

std::optional<double> AFXDownloadMeter::secondsLeft(std::int64_t total) const {
    if (!speed_ || *speed_ <= 0 || total <= 0) return std::nullopt;
    return std::max(0.0, static_cast<double>(total - lastBytes_) / *speed_);
}

std::string AFXDownloadMeter::formatBytes(double bytes) {
    if (!std::isfinite(bytes) || bytes < 0) bytes = 0;
    if (bytes < 1000) return pf::format("%.0f B", bytes);
    static const char* const units[] = {"kB", "MB", "GB", "TB"};
    int unit = 0;
    bytes /= 1000;
    // The 999.95 threshold moves up a unit before one-decimal rounding could show 1000.0, so
    // 999,960 bytes prints as 1.0 MB.
    while (bytes >= 999.95 && unit < 3) {
        bytes /= 1000;
        ++unit;
    }
    return pf::format(bytes < 9.995 && unit >= 2 ? "%.2f %s" : "%.1f %s", bytes, units[unit]);
}

std::string AFXDownloadMeter::formatDuration(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // The value is capped at 99:59:59 and rounded to whole seconds; 3725 gives 1:02:05.
    const auto total = static_cast<long>(std::min(seconds, 359999.0) + 0.5);
    if (total < 60) return pf::format("%ld s", total);
    if (total < 3600) return pf::format("%ld:%02ld", total / 60, total % 60);
    return pf::format("%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
}
