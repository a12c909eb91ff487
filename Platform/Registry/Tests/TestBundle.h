#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pf::test {

// What a test bundle's Info.plist says.
struct TestBundleInfo {
    std::string identifier;
    std::string version = "1.0";
    std::string executable = "Recorder";
    std::string iconFile;                 // CFBundleIconFile, when not empty
    std::vector<std::string> urlSchemes;  // one CFBundleURLTypes entry listing them
};

inline std::string plistEscaped(const std::string& text) {
    std::string result;
    for (const char c : text) {
        if (c == '&') result += "&amp;";
        else if (c == '<') result += "&lt;";
        else if (c == '>') result += "&gt;";
        else result.push_back(c);
    }
    return result;
}

inline void writeTextFile(const std::filesystem::path& path, const std::string& text, unsigned mode = 0644) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
}

inline std::string readTextFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lays out "<bundle>/Contents/{Info.plist, MacOS/<executable>}" with the given Info.plist
// and no executable yet.
inline void writeBundleInfo(const std::filesystem::path& bundle, const TestBundleInfo& info) {
    std::string plist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key><string>)" + plistEscaped(info.identifier) + R"(</string>
	<key>CFBundleExecutable</key><string>)" + plistEscaped(info.executable) + R"(</string>
	<key>CFBundleShortVersionString</key><string>)" + plistEscaped(info.version) + "</string>\n";
    if (!info.iconFile.empty()) plist += "\t<key>CFBundleIconFile</key><string>" + plistEscaped(info.iconFile) + "</string>\n";
    if (!info.urlSchemes.empty()) {
        plist += "\t<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key><array>";
        for (const std::string& scheme : info.urlSchemes) plist += "<string>" + plistEscaped(scheme) + "</string>";
        plist += "</array></dict></array>\n";
    }
    plist += "</dict>\n</plist>\n";
    writeTextFile(bundle / "Contents/Info.plist", plist);
}

// A shell script that writes its arguments, one per line, to `record` (through a temporary
// file renamed into place, so a reader never sees half). It needs nothing from $PATH.
inline std::string recorderScript(const std::filesystem::path& record) {
    return "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + ".part' && /bin/mv '" + record.string() +
           ".part' '" + record.string() + "'\n";
}

// A bundle whose executable is a recorder script.
inline void makeRecorderBundle(const std::filesystem::path& bundle, const TestBundleInfo& info,
                               const std::filesystem::path& record) {
    writeBundleInfo(bundle, info);
    writeTextFile(bundle / "Contents/MacOS" / info.executable, recorderScript(record), 0755);
}

// Waits (generously, only to detect a hang) for `path` to appear and returns its text.
inline std::optional<std::string> waitForFile(const std::filesystem::path& path) {
    for (int i = 0; i < 2000; ++i) {
        if (std::filesystem::exists(path)) return readTextFile(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

}  // namespace pf::test
