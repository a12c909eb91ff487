/*
 * A Date wraps a single double count of seconds since 1970; the interval accessors subtract from
 * it and byAddingTimeInterval returns a new Date, so nothing changes a Date after construction.
 */
#pragma once

#include <chrono>
#include <compare>
#include <cstddef>
#include <string>

namespace pf {

// A point in time as seconds since 1970-01-01 00:00:00 UTC (fractions allowed).
// Immutable value type.
class Date {
public:
    constexpr Date() = default;
    constexpr explicit Date(double secondsSince1970) : seconds_(secondsSince1970) {}
    static Date now();
    static Date fromTimePoint(std::chrono::system_clock::time_point timePoint);
    static constexpr double kReferenceDateOffset = 978307200.0;  // 2001-01-01 in Unix time

    double timeIntervalSince1970() const { return seconds_; }
    // Shifts by the 2001 offset: Date(978307200.0) gives 0 here, and Date() gives -978307200.
    double timeIntervalSinceReferenceDate() const { return seconds_ - kReferenceDateOffset; }
    double timeIntervalSinceDate(const Date& other) const { return seconds_ - other.seconds_; }
    Date byAddingTimeInterval(double seconds) const { return Date(seconds_ + seconds); }
    std::chrono::system_clock::time_point timePoint() const;

    // Ordering and equality compare seconds_ directly.
    auto operator<=>(const Date&) const = default;
    std::size_t hash() const;
    // "2026-12-12 17:41:31 +0000"
    std::string description() const;

private:
    double seconds_ = 0;
};

}  // namespace pf
