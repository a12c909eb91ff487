#pragma once

#include <string>

namespace pf {

// Orders fetched objects by one attribute. Strings compare by their UTF-8 bytes; nil
// sorts before every value. A value; any thread may use it.
struct SortDescriptor {
    std::string key;
    bool ascending = true;
};

}  // namespace pf
