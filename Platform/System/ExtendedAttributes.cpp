/*
 * Lists, reads, sets and removes Linux extended attributes by path, choosing the l-prefixed system
 * calls when the options ask for a symbolic link's own attributes. Reads go through readGrowing,
 * which first asks for the size and then reads into a buffer of that size. Each failure becomes a
 * POSIX error built from errno and the path.
 */
#include "Platform/System/ExtendedAttributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <vector>

#include "Platform/System/SystemError.h"

namespace pf {
namespace {

bool noFollow(XattrOptions options) { return options == XattrOptions::NoFollow; }

// Runs a size-query-then-read xattr call, growing the buffer when the value grew between
// the two calls.
template <class Call>
std::optional<std::vector<char>> readGrowing(Call call) {
    // The value can change between the size query and the read: a read failing with ERANGE means
    // it grew, so the loop asks again, at most 8 times, and then reports ERANGE itself.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0) return std::nullopt;
        std::vector<char> buffer(static_cast<std::size_t>(size));
        const ssize_t read = call(buffer.data(), buffer.size());
        if (read >= 0) {
            // A value that shrank in the meantime reads fewer bytes, so the buffer is cut to what
            // was actually read.
            buffer.resize(static_cast<std::size_t>(read));
            return buffer;
        }
        if (errno != ERANGE) return std::nullopt;
    }
    errno = ERANGE;
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> listExtendedAttributes(std::string_view path, XattrOptions options,
                                                               Ref<Error>* error) {
    const std::string file(path);
    auto names = readGrowing([&](char* buffer, std::size_t size) {
        return noFollow(options) ? ::llistxattr(file.c_str(), buffer, size) : ::listxattr(file.c_str(), buffer, size);
    });
    if (!names) {
        reportPOSIXError(error, errno, "Couldn't list the extended attributes of", path);
        return std::nullopt;
    }
    std::vector<std::string> result;
    // The kernel returns names as NUL-terminated strings back to back; user.a\0user.b\0 yields
    // user.a and user.b, and an empty segment between two NULs is skipped.
    for (std::size_t start = 0; start < names->size();) {
        std::size_t end = start;
        while (end < names->size() && (*names)[end] != '\0') ++end;
        if (end > start) result.emplace_back(names->data() + start, end - start);
        start = end + 1;
    }
    return result;
}

std::optional<Data> extendedAttribute(std::string_view path, std::string_view name, XattrOptions options,
                                      Ref<Error>* error) {
    const std::string file(path), attribute(name);
    auto value = readGrowing([&](char* buffer, std::size_t size) {
        return noFollow(options) ? ::lgetxattr(file.c_str(), attribute.c_str(), buffer, size)
                                 : ::getxattr(file.c_str(), attribute.c_str(), buffer, size);
    });
    if (!value) {
        reportPOSIXError(error, errno, "Couldn't read the extended attribute " + attribute + " of", path);
        return std::nullopt;
    }
    return Data(value->data(), value->size());
}

bool setExtendedAttribute(std::string_view path, std::string_view name, const Data& value, XattrOptions options,
                          Ref<Error>* error) {
    const std::string file(path), attribute(name);
    // Flags 0 creates the attribute or replaces an existing value, so setting twice is not an
    // error.
    const int result = noFollow(options) ? ::lsetxattr(file.c_str(), attribute.c_str(), value.bytes(), value.size(), 0)
                                         : ::setxattr(file.c_str(), attribute.c_str(), value.bytes(), value.size(), 0);
    if (result != 0) return reportPOSIXError(error, errno, "Couldn't set the extended attribute " + attribute + " of", path);
    return true;
}

bool removeExtendedAttribute(std::string_view path, std::string_view name, XattrOptions options, Ref<Error>* error) {
    const std::string file(path), attribute(name);
    const int result = noFollow(options) ? ::lremovexattr(file.c_str(), attribute.c_str())
                                         : ::removexattr(file.c_str(), attribute.c_str());
    // ENODATA means the attribute was not there, which counts as success, so removing twice
    // succeeds.
    if (result != 0 && errno != ENODATA)
        return reportPOSIXError(error, errno, "Couldn't remove the extended attribute " + attribute + " of", path);
    return true;
}

}  // namespace pf
