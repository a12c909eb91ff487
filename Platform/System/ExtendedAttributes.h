#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Error.h"

namespace pf {

// Extended attributes of file-system items. Names carry their Linux namespace
// ("user.com.apple.quarantine"). With `noFollow` a symbolic link's own attributes are
// used instead of its target's. Failures are POSIX errors (ENODATA for a missing
// attribute, ENOTSUP where the file system has none).
// Thread rule: stateless; safe from any thread.
enum class XattrOptions { FollowLinks, NoFollow };

std::optional<std::vector<std::string>> listExtendedAttributes(std::string_view path, XattrOptions options = XattrOptions::FollowLinks,
                                                               Ref<Error>* error = nullptr);
std::optional<Data> extendedAttribute(std::string_view path, std::string_view name,
                                      XattrOptions options = XattrOptions::FollowLinks, Ref<Error>* error = nullptr);
bool setExtendedAttribute(std::string_view path, std::string_view name, const Data& value,
                          XattrOptions options = XattrOptions::FollowLinks, Ref<Error>* error = nullptr);
// Removing an attribute that is not there succeeds.
bool removeExtendedAttribute(std::string_view path, std::string_view name,
                             XattrOptions options = XattrOptions::FollowLinks, Ref<Error>* error = nullptr);

}  // namespace pf
