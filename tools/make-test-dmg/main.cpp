// make-test-dmg <source-folder> <image.dmg>
//
// Builds a disk image of a folder for tests and benchmarks. There is no maker of the usual
// Mac file systems on Linux, so the image holds an ISO 9660 file system (written with
// libarchive) in one partition of a UDIF image: zlib-compressed chunks described by a
// "mish" block table in the image's XML property list, and the 512-byte "koly" trailer.
// The 7-Zip tool opens such an image and the file system inside it.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The partition is padded to whole sectors. Every start and count in the block table is a number
// of sectors.
constexpr std::size_t kSectorSize = 512;
// Only the last chunk may be shorter. A 2.5 MiB partition (5120 sectors) gives chunks of 2048,
// 2048 and 1024 sectors.
constexpr std::size_t kSectorsPerChunk = 2048;  // 1 MiB of the partition per chunk

// Most significant byte first: 0x01020304 becomes 01 02 03 04. Every number in the block table and
// in the trailer is big-endian through this function or put64.
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}
// High word first, so 64-bit values are big-endian too.
void put64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    put32(out, static_cast<std::uint32_t>(value >> 32));
    put32(out, static_cast<std::uint32_t>(value));
}
void putZeros(std::vector<std::uint8_t>& out, std::size_t count) { out.insert(out.end(), count, 0); }
// A UDIF checksum: type 2 (CRC-32), 32 bits, the value in the first of 32 words.
void putChecksum(std::vector<std::uint8_t>& out, std::uint32_t crc) {
    put32(out, 2);
    put32(out, 32);
    put32(out, crc);
    // 31 zero words follow the value, so each checksum record is 12 + 124 = 136 bytes.
    putZeros(out, 124);
}

// zlib's crc32 started from 0, which gives a plain CRC-32 of the whole buffer.
std::uint32_t crc32Of(const std::vector<std::uint8_t>& bytes) {
    return static_cast<std::uint32_t>(::crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

// Standard base64 with '=' padding for the property list's data element. Each 3 input bytes give 4
// characters; a final lone byte gives two characters and then "==".
std::string base64(const std::vector<std::uint8_t>& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Missing trailing bytes count as zero in the 24-bit group, and the characters they would
        // fill become '='.
        std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= bytes[i + 2];
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
    }
    return text;
}

// Prints the message and returns false, so callers can write ok = fail(...) or return fail(...).
bool fail(const std::string& message) {
    std::fprintf(stderr, "make-test-dmg: %s\n", message.c_str());
    return false;
}

// Writes an ISO 9660 image (with Rock Ridge names and modes) of the folder's content.
bool writeISO(const std::string& folder, const std::string& isoPath) {
    struct archive* disk = archive_read_disk_new();
    struct archive* iso = archive_write_new();
    archive_read_disk_set_standard_lookup(disk);
    archive_write_set_format_iso9660(iso);
    archive_write_set_option(iso, "iso9660", "volume-id", "QUORIX");
    // The output is opened before the source. If either fails the loop never runs, but the handles
    // are still freed and the ISO writer closed.
    bool ok = archive_write_open_filename(iso, isoPath.c_str()) == ARCHIVE_OK &&
              archive_read_disk_open(disk, folder.c_str()) == ARCHIVE_OK;
    struct archive_entry* entry = archive_entry_new();
    std::vector<char> buffer(65536);
    while (ok) {
        // The entry is reused for every file; it is cleared so that fields of the previous file do
        // not carry over.
        archive_entry_clear(entry);
        const int status = archive_read_next_header2(disk, entry);
        if (status == ARCHIVE_EOF) break;
        // Warnings are tolerated; only statuses worse than ARCHIVE_WARN stop the copy.
        if (status < ARCHIVE_WARN) {
            ok = fail(archive_error_string(disk));
            break;
        }
        // Without this call the disk reader would not enter subdirectories.
        archive_read_disk_descend(disk);
        std::string path = archive_entry_pathname(entry);
        // The folder's own entry is skipped, and every other path loses its "folder/" prefix. With
        // folder "src", "src/a/b.txt" becomes "a/b.txt". main strips trailing slashes, so exactly
        // one separator follows the prefix.
        if (path == folder) continue;
        path = path.substr(folder.size() + 1);
        archive_entry_set_pathname(entry, path.c_str());
        if (archive_write_header(iso, entry) < ARCHIVE_WARN) {
            ok = fail(archive_error_string(iso));
            break;
        }
        // Only regular files carry content. It is read from the source path, because the entry's
        // pathname now holds the relative name.
        if (archive_entry_filetype(entry) == AE_IFREG) {
            const int fd = ::open(archive_entry_sourcepath(entry), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                ok = fail("can't read " + std::string(archive_entry_sourcepath(entry)));
                break;
            }
            ssize_t count;
            while ((count = ::read(fd, buffer.data(), buffer.size())) > 0) archive_write_data(iso, buffer.data(), static_cast<size_t>(count));
            ::close(fd);
        }
    }
    archive_entry_free(entry);
    archive_read_free(disk);
    // The writer is closed even after a failure; a close error is reported only when nothing
    // failed earlier.
    if (archive_write_close(iso) != ARCHIVE_OK) ok = ok && fail(archive_error_string(iso));
    archive_write_free(iso);
    return ok;
}

bool writeUDIF(std::vector<std::uint8_t> partition, const std::string& imagePath) {
    // Rounds up to a whole sector: 1000 bytes become 1024, which is two sectors.
    partition.resize((partition.size() + kSectorSize - 1) / kSectorSize * kSectorSize, 0);
    const std::uint64_t sectors = partition.size() / kSectorSize;

    std::vector<std::uint8_t> dataFork;
    std::vector<std::uint8_t> chunks;
    std::uint32_t chunkCount = 0;
    // Each chunk is compressed on its own. Its entry records the type, its first sector and sector
    // count in the partition, then its offset and compressed length in the data fork, which is the
    // compressed chunks laid end to end.
    for (std::uint64_t sector = 0; sector < sectors; sector += kSectorsPerChunk) {
        const std::uint64_t count = std::min<std::uint64_t>(kSectorsPerChunk, sectors - sector);
        // compressBound is the worst case, so compress2 cannot run out of room. compress2 then
        // shrinks size to the real length, and only that many bytes are appended.
        uLongf size = compressBound(static_cast<uLong>(count * kSectorSize));
        std::vector<std::uint8_t> compressed(size);
        if (compress2(compressed.data(), &size, partition.data() + sector * kSectorSize,
                      static_cast<uLong>(count * kSectorSize), Z_BEST_SPEED) != Z_OK) {
            return fail("zlib failed");
        }
        put32(chunks, 0x80000005);  // zlib
        put32(chunks, 0);
        put64(chunks, sector);
        put64(chunks, count);
        put64(chunks, dataFork.size());
        put64(chunks, size);
        dataFork.insert(dataFork.end(), compressed.begin(), compressed.begin() + static_cast<std::ptrdiff_t>(size));
        ++chunkCount;
    }
    // The terminator starts after the last sector, covers none, and points at the end of the data
    // fork. It counts in chunkCount, so 5120 sectors give 4 entries.
    put32(chunks, 0xFFFFFFFF);  // end of the table
    put32(chunks, 0);
    put64(chunks, sectors);
    put64(chunks, 0);
    put64(chunks, dataFork.size());
    put64(chunks, 0);
    ++chunkCount;

    // Covers the padded, uncompressed partition, not the compressed data fork.
    const std::uint32_t partitionCRC = crc32Of(partition);
    // Block table: a 204-byte header (64 bytes of fields, the 136-byte checksum, the entry count)
    // followed by 40 bytes per entry.
    std::vector<std::uint8_t> mish;
    put32(mish, 0x6D697368);  // "mish"
    put32(mish, 1);
    put64(mish, 0);        // first sector
    put64(mish, sectors);  // sector count
    put64(mish, 0);        // data offset
    put32(mish, 0);        // buffers needed
    put32(mish, 0);        // block descriptors
    putZeros(mish, 24);
    putChecksum(mish, partitionCRC);
    put32(mish, chunkCount);
    mish.insert(mish.end(), chunks.begin(), chunks.end());

    const std::string name = "disk image (ISO 9660 : 0)";
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n\t<key>resource-fork</key>\n\t<dict>\n\t\t<key>blkx</key>\n\t\t<array>\n"
        "\t\t\t<dict>\n\t\t\t\t<key>Attributes</key>\n\t\t\t\t<string>0x0050</string>\n"
        "\t\t\t\t<key>CFName</key>\n\t\t\t\t<string>" + name + "</string>\n"
        "\t\t\t\t<key>Data</key>\n\t\t\t\t<data>" + base64(mish) + "</data>\n"
        "\t\t\t\t<key>ID</key>\n\t\t\t\t<string>0</string>\n"
        "\t\t\t\t<key>Name</key>\n\t\t\t\t<string>" + name + "</string>\n"
        "\t\t\t</dict>\n\t\t</array>\n\t</dict>\n</dict>\n</plist>\n";

    // The master checksum is the CRC-32 of the partitions' checksums, big-endian.
    std::vector<std::uint8_t> partitionChecksums;
    put32(partitionChecksums, partitionCRC);

    // The fields must add up to exactly 512 bytes; the size check below catches a field added or
    // dropped.
    std::vector<std::uint8_t> koly;
    put32(koly, 0x6B6F6C79);  // "koly"
    put32(koly, 4);    // version
    put32(koly, 512);  // header size
    put32(koly, 1);    // flags: flattened
    put64(koly, 0);    // running data-fork offset
    put64(koly, 0);    // data-fork offset
    // The data fork is the compressed chunks only, and it starts at the file's first byte.
    put64(koly, dataFork.size());
    put64(koly, 0);  // resource fork
    put64(koly, 0);
    put32(koly, 1);  // segment number and count
    put32(koly, 1);
    putZeros(koly, 16);  // segment ID
    putChecksum(koly, crc32Of(dataFork));
    // The XML starts right after the data fork, matching the order of the writes below.
    put64(koly, dataFork.size());  // XML offset
    put64(koly, xml.size());
    putZeros(koly, 120);
    putChecksum(koly, crc32Of(partitionChecksums));
    put32(koly, 1);  // image variant
    put64(koly, sectors);
    putZeros(koly, 12);
    if (koly.size() != 512) return fail("internal error: trailer size");

    // File layout: data fork, then XML property list, then trailer.
    std::ofstream out(imagePath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(dataFork.data()), static_cast<std::streamsize>(dataFork.size()));
    out.write(xml.data(), static_cast<std::streamsize>(xml.size()));
    out.write(reinterpret_cast<const char*>(koly.data()), static_cast<std::streamsize>(koly.size()));
    // The stream state after all three writes decides success.
    return out.good() || fail("can't write " + imagePath);
}

}  // namespace

// Exit status 2 for wrong arguments, 1 when either stage fails.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-test-dmg <source-folder> <image.dmg>\n");
        return 2;
    }
    std::string folder = argv[1];
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::string image = argv[2];
    // The ISO is built in a temporary file next to the image, read whole into memory, and removed
    // before the image is written; it is also removed if building it fails.
    const std::string iso = image + ".iso-part";
    if (!writeISO(folder, iso)) {
        ::unlink(iso.c_str());
        return 1;
    }
    std::ifstream in(iso, std::ios::binary);
    std::vector<std::uint8_t> partition((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(iso.c_str());
    return writeUDIF(std::move(partition), image) ? 0 : 1;
}
