#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Error.h"

namespace pf {

// Whole-file reads and crash-safe whole-file writes.
// Thread rule: stateless; safe from any thread.

// The bytes of a regular file (symbolic links followed). Refuses files larger than
// `maximumSize` with EFBIG, so a hostile or runaway file cannot exhaust memory.
std::optional<Data> readFileContents(std::string_view path, Ref<Error>* error = nullptr,
                                     std::size_t maximumSize = std::size_t{1} << 30);

// Replaces `path` with `data` so that a crash at any point leaves either the old file or
// the new one, whole: the bytes go to a fresh temporary file in the same folder, are
// flushed to disk, the file is renamed over `path` and the folder is flushed. On failure
// the temporary file is removed and `path` is untouched. `mode` is the new file's
// permissions (less the umask).
bool writeFileAtomically(std::string_view path, const Data& data, Ref<Error>* error = nullptr, unsigned mode = 0644);

// Writes every byte to the descriptor, going on after interrupted writes; false (errno set)
// on the first failure.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size);

// Opens `relative` below the folder `folder` without leaving it and without following a
// symbolic link on the way (openat2 with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS; kernels
// without it get the same by walking the components with O_NOFOLLOW, and an empty, "." or
// ".." component is refused with EXDEV). `mode` is used when `flags` create the file. The
// descriptor (close-on-exec), or -1 with errno set.
int openBeneath(int folder, std::string_view relative, int flags, unsigned mode = 0);

}  // namespace pf
