#include "Platform/Foundation/Date.h"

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

std::chrono::system_clock::time_point Date::timePoint() const {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(seconds_)));
}

std::size_t Date::hash() const {
    return std::hash<double>{}(seconds_);
}

std::string Date::description() const {
    std::time_t whole = static_cast<std::time_t>(std::floor(seconds_));
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &parts);
    return buffer;
}

}  // namespace pf
