#pragma once

#include <string>
#include <string_view>

#include "Platform/Foundation/Error.h"
#include "Platform/Registry/ApplicationRecord.h"

namespace pf {

// The freedesktop desktop entry of a registered application, so that the desktop's menus
// and URL handling find it:
//
//   [Desktop Entry]
//   Type=Application
//   Name=<name>
//   Exec="<executable path>" %u
//   Icon=<icon path>                                        (when the bundle has an icon)
//   MimeType=x-scheme-handler/<scheme>;…                    (when it has URL schemes)
//   X-Quorix-BundleIdentifier=<identifier>
//   X-Quorix-BundlePath=<bundle folder>
//
// The file is "$XDG_DATA_HOME/applications/quorix-<identifier>-<hash of the path>.desktop":
// one per copy, so two copies of one bundle never overwrite each other's entry, and the
// name can be found again from the path alone when the copy is unregistered.
// Thread rule: stateless; safe from any thread.
class DesktopEntry {
public:
    // The whole text of the entry.
    static std::string contents(const ApplicationRecord& application);
    static std::string fileName(std::string_view bundleIdentifier, std::string_view bundlePath);
    static std::string filePath(std::string_view bundleIdentifier, std::string_view bundlePath);
    // $XDG_DATA_HOME/applications
    static std::string applicationsFolder();

    // Writes the entry (replacing an older one) atomically.
    static bool write(const ApplicationRecord& application, Ref<Error>* error = nullptr);
    // Removes the entry; true when there was none.
    static bool remove(std::string_view bundleIdentifier, std::string_view bundlePath, Ref<Error>* error = nullptr);

    // One argument of an Exec line: always quoted, with '"', '`', '$' and '\' escaped
    // inside the quotes and '%' doubled, then escaped again as a string value ('\' becomes
    // "\\"). Control characters, which an Exec line cannot carry, become '?'.
    static std::string quotedExecArgument(std::string_view argument);
    // A string value: '\', newline, tab and carriage return escaped; a leading space as "\s".
    static std::string escapedValue(std::string_view value);
};

}  // namespace pf
