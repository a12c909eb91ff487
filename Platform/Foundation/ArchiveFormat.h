#pragma once

#include <cstddef>
#include <cstdint>

namespace pf::detail {

// CBOR tags of the keyed archive format.
inline constexpr std::uint64_t kTagDate = 1;      // epoch-based date/time (number)
inline constexpr std::uint64_t kTagObject = 27;   // [class name, {key: value, …}]
inline constexpr std::uint64_t kTagURL = 32;      // URI text
inline constexpr std::uint64_t kTagUUID = 37;     // 16-byte binary UUID
inline constexpr std::uint64_t kTagSet = 258;     // array of distinct members

// How deep arrays, dictionaries, sets and objects may nest (each counts one level; dates,
// URLs and UUIDs count none). The archiver refuses to write deeper values and the
// unarchiver refuses to read them, so whatever is written can be read back.
inline constexpr std::size_t kMaxNestingDepth = 64;

}  // namespace pf::detail
