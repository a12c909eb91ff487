#pragma once

namespace pf {

// Quality-of-service classes with the platform's numeric values. A queue's class chooses the
// global queue it targets by default; the thread pool serves higher classes first.
enum class DispatchQoS : int {
    unspecified = 0,
    background = 9,
    utility = 17,
    default_ = 21,
    userInitiated = 25,
    userInteractive = 33,
};

inline constexpr int kDispatchQoSRankCount = 5;

// Rank of a class in the thread pool: 0 (background) to 4 (user-interactive). Unspecified and
// unknown values rank as the default class.
constexpr int dispatchQoSRank(DispatchQoS qos) {
    switch (qos) {
        case DispatchQoS::background:
            return 0;
        case DispatchQoS::utility:
            return 1;
        case DispatchQoS::userInitiated:
            return 3;
        case DispatchQoS::userInteractive:
            return 4;
        default:
            return 2;
    }
}

constexpr const char* dispatchQoSName(DispatchQoS qos) {
    switch (qos) {
        case DispatchQoS::background:
            return "background";
        case DispatchQoS::utility:
            return "utility";
        case DispatchQoS::userInitiated:
            return "user-initiated";
        case DispatchQoS::userInteractive:
            return "user-interactive";
        default:
            return "default";
    }
}

}  // namespace pf
