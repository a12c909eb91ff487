#include "Platform/Foundation/Date.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>

namespace pf {

Date Date::now() {
    return fromTimePoint(std::chrono::system_clock::now());
}

Date Date::fromTimePoint(std::chrono::system_clock::time_point timePoint) {
    return Date(std::chrono::duration<double>(timePoint.time_since_epoch()).count());
}

namespace {

// The clock counts nanoseconds in 64 bits (about 292 years either side of 1970): dates
// beyond are held at its ends, and NaN is taken as 1970, never converted unchecked.
constexpr double kClockLimitSeconds = 9.2e9;
// gmtime's years are an int; far smaller than that, yet beyond any real date.
constexpr double kDescribableLimitSeconds = 1e16;

double clampedSeconds(double seconds, double limit) {
    return std::isnan(seconds) ? 0 : std::clamp(seconds, -limit, limit);
}

}  // namespace

std::chrono::system_clock::time_point Date::timePoint() const {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(clampedSeconds(seconds_, kClockLimitSeconds))));
}

std::size_t Date::hash() const {
    return std::hash<double>{}(seconds_);
}

std::string Date::description() const {
    if (std::isnan(seconds_)) return "(invalid date)";
    std::time_t whole = static_cast<std::time_t>(std::floor(clampedSeconds(seconds_, kDescribableLimitSeconds)));
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &parts);
    return buffer;
}

}  // namespace pf
