#pragma once

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "Platform/Foundation/URL.h"
#include "Platform/System/Process.h"

namespace pf::test {

// The development store server (quorix-store serve) running as a child process for the
// tests of the network layer and of the framework's store clients, in a temporary folder of
// its own: files are written into root(), clients trust caFile(), analytics go to
// statsdPort(), and faults are set over its admin endpoint (turned on with --admin, reached
// with the token the server prints) with a plain libcurl handle, independent of the code
// under test. The server dies with the test process (it exits when its parent does).
// Thread rule: used from the test's thread.
class StoreProcess {
public:
    // `dataDirectory` empty: a folder of its own (so a fresh certificate authority).
    // `servedRoot` empty: an empty folder of its own that writeFile() fills; otherwise the
    // store serves that folder (left untouched: faults change what clients see).
    // `temporaryFolder` empty: $TMPDIR (or /tmp) as it is now.
    explicit StoreProcess(std::string dataDirectory = {}, std::string servedRoot = {},
                          std::string temporaryFolder = {}) {
        if (temporaryFolder.empty()) {
            const char* base = std::getenv("TMPDIR");
            temporaryFolder = base && *base ? base : "/tmp";
        }
        std::string pattern = temporaryFolder + "/qx-store-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = std::filesystem::canonical(pattern);
        std::filesystem::create_directories(folder_ / "files");
        ProcessLaunch launch;
        launch.executable = QX_STORE_PROGRAM;
        launch.arguments = {"serve", "--root", servedRoot.empty() ? (folder_ / "files").string() : servedRoot, "--data-dir",
                            dataDirectory.empty() ? (folder_ / "data").string() : dataDirectory, "--port", "0",
                            "--admin", "--exit-with-parent"};
        launch.standardOutput = ProcessLaunch::Stream::Pipe;
        process_ = Process::launch(launch);
        if (!process_) throw std::runtime_error("quorix-store did not start");
        const std::string line = readLine();
        const std::string prefix = "listening https://127.0.0.1:";
        if (!line.starts_with(prefix)) throw std::runtime_error("quorix-store said: " + line);
        port_ = std::stoi(line.substr(prefix.size()));
        caFile_ = line.substr(line.find(" ca=") + 4);
        const std::string tokenLine = readLine();
        const std::string tokenPrefix = "admin-token ";
        if (!tokenLine.starts_with(tokenPrefix)) throw std::runtime_error("quorix-store said: " + tokenLine);
        adminToken_ = tokenLine.substr(tokenPrefix.size());
        const std::string statsdLine = readLine();
        const std::string statsdPrefix = "statsd udp 127.0.0.1:";
        if (!statsdLine.starts_with(statsdPrefix)) throw std::runtime_error("quorix-store said: " + statsdLine);
        statsdPort_ = std::stoi(statsdLine.substr(statsdPrefix.size()));
    }
    ~StoreProcess() {
        process_->terminate(SIGTERM);
        process_->waitUntilExit();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    StoreProcess(const StoreProcess&) = delete;
    StoreProcess& operator=(const StoreProcess&) = delete;

    int port() const { return port_; }
    int statsdPort() const { return statsdPort_; }
    const std::string& caFile() const { return caFile_; }
    // What admin requests present ("Authorization: Bearer <token>").
    const std::string& adminToken() const { return adminToken_; }
    std::string root() const { return (folder_ / "files").string(); }
    URL url(const std::string& path) const {
        return *URL::fromString("https://127.0.0.1:" + std::to_string(port_) + path);
    }

    // Writes a file of the served folder (through a new inode, so validators change).
    void writeFile(const std::string& path, const std::string& bytes) const {
        const std::filesystem::path target = folder_ / "files" / path.substr(1);
        std::filesystem::create_directories(target.parent_path());
        const std::filesystem::path temporary = target.string() + ".new";
        std::ofstream(temporary, std::ios::binary) << bytes;
        std::filesystem::rename(temporary, target);
    }

    // Admin endpoint calls; each returns the response body (and fails the test when the
    // server refused).
    std::string setFault(const std::string& json) const { return admin("POST", "/_faults", json); }
    void clearFaults() const { admin("DELETE", "/_faults", ""); }
    std::string requests() const { return admin("GET", "/_requests", ""); }

    std::string admin(const char* method, const std::string& path, const std::string& body) const {
        CURL* curl = curl_easy_init();
        std::string received;
        curl_easy_setopt(curl, CURLOPT_URL, url(path).absoluteString().c_str());
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str());
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        if (!body.empty()) curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
        const std::string authorization = "Authorization: Bearer " + adminToken_;
        curl_slist* fields = curl_slist_append(nullptr, authorization.c_str());
        fields = curl_slist_append(fields, "Content-Type: application/json");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, fields);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
            static_cast<std::string*>(out)->append(data, size * count);
            return size * count;
        });
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
        const CURLcode result = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
        curl_slist_free_all(fields);
        EXPECT_EQ(result, CURLE_OK) << method << " " << path;
        EXPECT_EQ(status, 200) << method << " " << path << ": " << received;
        return received;
    }

private:
    std::string readLine() const {
        std::string line;
        char c = 0;
        while (::read(process_->standardOutput(), &c, 1) == 1 && c != '\n') line += c;
        return line;
    }

    std::filesystem::path folder_;
    std::unique_ptr<Process> process_;
    int port_ = 0;
    int statsdPort_ = 0;
    std::string caFile_;
    std::string adminToken_;
};

inline std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937_64 generator(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t word = generator();
        for (std::size_t j = 0; j < 8 && i + j < size; ++j) bytes[i + j] = static_cast<char>(word >> (8 * j));
    }
    return bytes;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace pf::test
