/*
 * Walks a folder tree depth-first using a stack of levels; each level holds a folder's path, its
 * names and a cursor. next() returns one path per call and only records a folder to enter. That
 * folder is opened at the start of the following call, so skipDescendants() can still cancel the
 * descent. The opened folder's level goes on top of the stack, so its items come before its
 * parent's remaining ones.
 */
#include "Platform/System/DirectoryEnumerator.h"

#include <sys/stat.h>

#include "Platform/System/FileManager.h"

namespace pf {

DirectoryEnumerator::DirectoryEnumerator(std::string path, unsigned options, ErrorHandler errorHandler)
    : options_(options), errorHandler_(std::move(errorHandler)) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (!open(path)) stopped_ = true;
}

bool DirectoryEnumerator::open(const std::string& path) {
    Ref<Error> error;
    auto names = FileManager::contentsOfDirectory(path, &error);
    // Returning true without pushing a level skips this folder.
    if (!names) return !errorHandler_ || errorHandler_(path, error);
    levels_.push_back(Level{path, std::move(*names), 0});
    return true;
}

bool DirectoryEnumerator::shouldDescend(const std::string& path) const {
    struct stat info {};
    // lstat keeps symbolic links from counting as folders.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if (options_ & SkipsSubdirectoryDescendants) return false;
    return !((options_ & SkipsPackageDescendants) && FileManager::isPackage(path));
}

std::optional<std::string> DirectoryEnumerator::next() {
    if (stopped_) return std::nullopt;
    if (descendInto_) {
        const std::string folder = std::move(*descendInto_);
        descendInto_.reset();
        if (!open(folder)) {
            stopped_ = true;
            return std::nullopt;
        }
    }
    while (!levels_.empty()) {
        Level& level = levels_.back();
        if (level.index == level.names.size()) {
            levels_.pop_back();
            continue;
        }
        std::string path = level.path == "/" ? "/" + level.names[level.index] : level.path + "/" + level.names[level.index];
        ++level.index;
        // A skipped hidden item never sets descendInto_, so its contents are skipped too.
        if ((options_ & SkipsHiddenFiles) && FileManager::isHidden(path)) continue;
        lastLevel_ = levels_.size();
        if (shouldDescend(path)) descendInto_ = path;
        return path;
    }
    return std::nullopt;
}

std::vector<std::string> DirectoryEnumerator::allObjects() {
    std::vector<std::string> paths;
    while (auto path = next()) paths.push_back(std::move(*path));
    return paths;
}

}  // namespace pf
