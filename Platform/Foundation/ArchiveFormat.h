#pragma once

#include <cstdint>

namespace pf::detail {

// CBOR tags of the keyed archive format.
inline constexpr std::uint64_t kTagDate = 1;      // epoch-based date/time (number)
inline constexpr std::uint64_t kTagObject = 27;   // [class name, {key: value, …}]
inline constexpr std::uint64_t kTagURL = 32;      // URI text
inline constexpr std::uint64_t kTagUUID = 37;     // 16-byte binary UUID
inline constexpr std::uint64_t kTagSet = 258;     // array of distinct members

}  // namespace pf::detail
