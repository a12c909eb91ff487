#pragma once

// What the fuzz targets of keyed archives share: writing seed archives, and the round-trip
// check every decoded input must pass.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Foundation/ClassSet.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"

namespace fuzz {

// Writes an archive of each root into `folder`, as seed-0, seed-1, …
inline void writeArchiveSeeds(const std::string& folder, const std::vector<pf::Value>& roots) {
    for (std::size_t i = 0; i < roots.size(); ++i) {
        std::vector<std::uint8_t> bytes;
        if (!pf::KeyedArchiver::archive(roots[i], bytes)) std::abort();
        std::ofstream(folder + "/seed-" + std::to_string(i), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

// Unarchives the bytes allowing `allowed`; whatever decodes must re-encode to an archive that
// decodes and re-encodes to the same bytes again (aborts otherwise).
inline int checkArchiveRoundTrip(const pf::ClassSet& allowed, const std::uint8_t* data, std::size_t size) {
    pf::ArchiveLimits limits;
    limits.maxElements = 100000;
    pf::Ref<pf::Error> error;
    pf::Value value = pf::KeyedUnarchiver::unarchivedValue(allowed, {data, size}, &error, limits);
    if (error) return 0;

    std::vector<std::uint8_t> once;
    if (!pf::KeyedArchiver::archive(value, once)) std::abort();
    pf::Value again = pf::KeyedUnarchiver::unarchivedValue(allowed, once, &error, limits);
    std::vector<std::uint8_t> twice;
    if (error || !pf::KeyedArchiver::archive(again, twice) || once != twice) std::abort();
    return 0;
}

}  // namespace fuzz
