#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Error.h"

namespace pf {

// A deep walk of a folder, parents before their contents, each folder's items in bytewise
// name order. Symbolic links are listed but never followed. A folder that can't be read
// is reported to the error handler: it returns true to go on without that folder, false
// to end the walk. Without a handler unreadable folders are skipped.
// Thread rule: not synchronised; use one enumerator from one thread at a time.
class DirectoryEnumerator {
public:
    enum Options : unsigned {
        SkipsHiddenFiles = 1,          // leaves out hidden items and everything below them
        SkipsPackageDescendants = 2,   // lists packages (".app" folders…) but not their contents
        SkipsSubdirectoryDescendants = 4,  // lists the top folder's items only
    };
    using ErrorHandler = std::function<bool(const std::string& path, const Ref<Error>& error)>;

    explicit DirectoryEnumerator(std::string path, unsigned options = 0, ErrorHandler errorHandler = nullptr);

    // The next item's full path, or nullopt when the walk is over.
    std::optional<std::string> next();
    // Don't descend into the folder that next() returned last.
    void skipDescendants() { descendInto_.reset(); }
    // The depth of the item returned last (1 for the top folder's items).
    std::size_t level() const { return lastLevel_; }
    // All remaining items.
    std::vector<std::string> allObjects();

private:
    struct Level {
        std::string path;
        std::vector<std::string> names;
        std::size_t index = 0;
    };
    bool open(const std::string& path);
    bool shouldDescend(const std::string& path) const;

    unsigned options_;
    ErrorHandler errorHandler_;
    std::vector<Level> levels_;
    std::optional<std::string> descendInto_;
    std::size_t lastLevel_ = 0;
    bool stopped_ = false;
};

}  // namespace pf
