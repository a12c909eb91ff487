/*
 * Test helper that packs a folder tree into a ZIP file through libarchive. It walks the tree with
 * a recursive directory iterator, writes one header per item, and then writes the bytes of each
 * regular file. A failure to open the output stops the helper at once. A failed header is reported
 * with the entry's name, and the walk goes on.
 */
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace afx::test {

// Writes `folder`'s contents as a ZIP archive with libarchive: modes kept, symbolic links
// stored as links, entries named relative to the folder.
inline void zipFolder(const std::filesystem::path& folder, const std::filesystem::path& zipPath) {
    namespace fs = std::filesystem;
    struct archive* zip = archive_write_new();
    archive_write_set_format_zip(zip);
    ASSERT_EQ(archive_write_open_filename(zip, zipPath.c_str()), ARCHIVE_OK);
    std::vector<char> buffer(1 << 16);
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        // symlink_status describes the link itself, so a link to a folder is stored as a link and
        // not as the folder it points to.
        const fs::file_status status = it->symlink_status();
        struct archive_entry* entry = archive_entry_new();
        std::string name = it->path().lexically_relative(folder).string();  // links not resolved
        // Only the permission, setuid, setgid and sticky bits are kept; a 0755 executable, for
        // example, keeps 0755.
        const auto mode = static_cast<unsigned>(status.permissions()) & 07777;
        if (fs::is_symlink(status)) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, fs::read_symlink(it->path()).c_str());
            archive_entry_set_perm(entry, 0777);
        } else if (fs::is_directory(status)) {
            // The trailing slash is what marks a folder entry in a ZIP name.
            name += "/";
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, mode);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, mode);
            archive_entry_set_size(entry, static_cast<la_int64_t>(fs::file_size(it->path())));
        }
        archive_entry_set_pathname(entry, name.c_str());
        EXPECT_EQ(archive_write_header(zip, entry), ARCHIVE_OK) << name;
        if (fs::is_regular_file(status)) {
            std::ifstream in(it->path(), std::ios::binary);
            // The last short read fails the stream but leaves gcount above zero, so the tail is
            // still written; a 70000-byte file goes out as 65536 and then 4464 bytes.
            while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
                archive_write_data(zip, buffer.data(), static_cast<size_t>(in.gcount()));
            }
        }
        archive_entry_free(entry);
    }
    archive_write_close(zip);
    archive_write_free(zip);
}

}  // namespace afx::test
