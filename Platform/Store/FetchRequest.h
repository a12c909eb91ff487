#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Platform/Store/Predicate.h"
#include "Platform/Store/SortDescriptor.h"

namespace pf {

// What to fetch: the objects of one entity that match the predicate, ordered by the sort
// descriptors (then by insertion order), at most fetchLimit of them (0: all) after
// skipping fetchOffset. A value; any thread may use it.
struct FetchRequest {
    std::string entityName;
    Predicate predicate;
    std::vector<SortDescriptor> sortDescriptors;
    std::size_t fetchLimit = 0;
    std::size_t fetchOffset = 0;
};

}  // namespace pf
