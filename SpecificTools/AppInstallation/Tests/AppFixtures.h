#pragma once

#include <dirent.h>

#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Registry/ApplicationRegistry.h"
#include "Platform/Registry/Tests/TestBundle.h"

namespace afx::test {

// Lays out "<bundle>/Contents/{Info.plist, MacOS/App}", the Info.plist naming `bundleID`
// (when not empty), the executable and CFBundleVersion `version`.
inline void writeAppBundle(const std::filesystem::path& bundle, const std::string& bundleID,
                           const std::string& version = "42") {
    std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "\t<key>CFBundleExecutable</key><string>App</string>\n"
        "\t<key>CFBundleVersion</key><string>" + pf::test::plistEscaped(version) + "</string>\n"
        "\t<key>CFBundleShortVersionString</key><string>1.0</string>\n"
        "\t<key>CFBundleName</key><string>" + pf::test::plistEscaped(bundle.stem().string()) + "</string>\n";
    if (!bundleID.empty()) {
        plist += "\t<key>CFBundleIdentifier</key><string>" + pf::test::plistEscaped(bundleID) + "</string>\n";
    }
    plist += "</dict>\n</plist>\n";
    pf::test::writeTextFile(bundle / "Contents/Info.plist", plist);
    pf::test::writeTextFile(bundle / "Contents/MacOS/App", "#!/bin/sh\n", 0755);
}

// Writes the bundle and registers it with the user's application registry.
inline bool installAppBundle(const std::filesystem::path& bundle, const std::string& bundleID,
                             const std::string& version = "42") {
    writeAppBundle(bundle, bundleID, version);
    auto registry = pf::ApplicationRegistry::open();
    return registry && registry->registerApplication(bundle.string()).has_value();
}

// How many descriptors this process has open.
inline int openDescriptorCount() {
    int count = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (::readdir(folder)) ++count;
        ::closedir(folder);
    }
    return count;
}

}  // namespace afx::test
