/*
 * Builds the text and file location of a freedesktop desktop entry for an application record, and
 * writes or removes that file. contents assembles the keys and passes every free-form value
 * through escapedValue. The executable goes through quotedExecArgument, which itself ends in
 * escapedValue, so the Exec value is escaped twice. fileName joins a filtered identifier with a
 * hash of the bundle path, so one identifier and path always give one name. write and remove both
 * go through filePath, which is why remove can find the file from the path alone.
 */
#include "Platform/Registry/DesktopEntry.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "Platform/Foundation/Data.h"
#include "Platform/System/FileIO.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/SearchPaths.h"
#include "Platform/System/SystemError.h"

namespace pf {
namespace {

// The same 64-bit FNV-1a as every other value derived from an identity, so the name is
// identical in every process and build.
std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    // Bytes are read as unsigned, so characters above 0x7f feed 128 to 255 rather than
    // sign-extended values; the multiplication wraps modulo 2^64, which is defined for unsigned
    // types.
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Desktop file IDs may hold letters, digits, '-', '_' and '.'.
std::string fileNameSafe(std::string_view text) {
    std::string result;
    for (const unsigned char c : text) {
        // Each disallowed byte becomes exactly one '_', so the length is kept and no '/' survives;
        // "com/../evil id" becomes "com_.._evil_id", a single path component.
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '-' || c == '_' || c == '.';
        result.push_back(allowed ? static_cast<char>(c) : '_');
    }
    return result;
}

}  // namespace

std::string DesktopEntry::escapedValue(std::string_view value) {
    std::string result;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
            case '\\': result += "\\\\"; break;
            case '\n': result += "\\n"; break;
            case '\t': result += "\\t"; break;
            case '\r': result += "\\r"; break;
            // Only a space at index 0 becomes "\s"; later spaces stay, so " a b" gives "\sa b".
            case ' ': result += i == 0 ? "\\s" : " "; break;
            default:
                // Any other control byte and DEL have no escape here and become '?'; bytes 0x80
                // and up compare as at least 0x20 after the cast and pass unchanged.
                result.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
        }
    }
    return result;
}

std::string DesktopEntry::quotedExecArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted.push_back('\\');
            quoted.push_back(c);
        } else if (c == '%') {
            quoted += "%%";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            quoted.push_back('?');
        } else {
            quoted.push_back(c);
        }
    }
    quoted.push_back('"');
    // The whole quoted word goes through escapedValue, quotes included, so each backslash added
    // above is doubled: /a\b becomes "/a\\b" here and "/a\\\\b" in the file; since the word starts
    // with '"', "\s" never appears.
    return escapedValue(quoted);
}

std::string DesktopEntry::contents(const ApplicationRecord& application) {
    std::string text = "[Desktop Entry]\nType=Application\n";
    // Name falls back to the bundle identifier when the record has none.
    text += "Name=" + escapedValue(application.name.empty() ? application.bundleIdentifier : application.name) + "\n";
    // %u sits after the closing quote, so a URL is handed over as one further argument.
    text += "Exec=" + quotedExecArgument(application.executablePath) + " %u\n";
    if (!application.iconPath.empty()) text += "Icon=" + escapedValue(application.iconPath) + "\n";
    text += "Terminal=false\n";
    if (!application.urlSchemes.empty()) {
        text += "MimeType=";
        // Each scheme is written as given and followed by ';', the last one included: {"odd",
        // "odd-two"} gives "x-scheme-handler/odd;x-scheme-handler/odd-two;".
        for (const std::string& scheme : application.urlSchemes) text += "x-scheme-handler/" + scheme + ";";
        text += "\n";
    }
    text += "X-Quorix-BundleIdentifier=" + escapedValue(application.bundleIdentifier) + "\n";
    text += "X-Quorix-BundlePath=" + escapedValue(application.path) + "\n";
    return text;
}

std::string DesktopEntry::fileName(std::string_view bundleIdentifier, std::string_view bundlePath) {
    char hash[17];
    // 17 bytes hold 16 hex digits plus the terminating NUL, and %016llx zero-pads, so the hash
    // part is always 16 characters; only the path is hashed, so copies sharing an identifier still
    // get different names.
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(bundlePath)));
    return "quorix-" + fileNameSafe(bundleIdentifier) + "-" + hash + ".desktop";
}

std::string DesktopEntry::applicationsFolder() {
    return searchPath(SearchPathDirectory::ApplicationSupport, UserDomainMask) + "/applications";
}

std::string DesktopEntry::filePath(std::string_view bundleIdentifier, std::string_view bundlePath) {
    return applicationsFolder() + "/" + fileName(bundleIdentifier, bundlePath);
}

bool DesktopEntry::write(const ApplicationRecord& application, Ref<Error>* error) {
    // If the folder cannot be created, the call returns false before any entry is written.
    if (!FileManager::createDirectory(applicationsFolder(), true, error)) return false;
    return writeFileAtomically(filePath(application.bundleIdentifier, application.path),
                               Data::fromString(contents(application)), error, 0644);
}

bool DesktopEntry::remove(std::string_view bundleIdentifier, std::string_view bundlePath, Ref<Error>* error) {
    const std::string path = filePath(bundleIdentifier, bundlePath);
    // A missing file counts as success, so removing twice, or removing an entry never written,
    // returns true; errno is read only after std::remove has failed.
    if (std::remove(path.c_str()) == 0 || errno == ENOENT) return true;
    return reportPOSIXError(error, errno, "Removing the desktop entry", path);
}

}  // namespace pf
