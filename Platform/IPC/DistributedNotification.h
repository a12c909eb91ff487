#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/Dictionary.h"
#include "Platform/Foundation/Value.h"

namespace pf {

// One distributed notification as observers receive it: its name, the sender's string
// object (none when it posted without one) and its property-list user info.
// Thread rule: a value type.
struct DistributedNotification {
    std::string name;
    std::optional<std::string> object;
    Dictionary userInfo;
};

}  // namespace pf
