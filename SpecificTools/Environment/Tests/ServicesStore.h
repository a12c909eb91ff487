#pragma once

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "Platform/Foundation/URL.h"
#include "Platform/System/Process.h"
#include "Toolkit/Helpers/JSON/KTJSONDecoding.h"

namespace afx::test {

// The folder temporary files went to when the program started, before any sandbox.
inline const std::string kInitialTemporaryDirectory = [] {
    const char* base = std::getenv("TMPDIR");
    return std::string(base && *base ? base : "/tmp");
}();

// The development store (quorix-store serve --admin) as a child process in a temporary
// folder of its own, for the tests of the framework's store clients: its web API, its
// statsd receiver, and its admin endpoints reached with a plain libcurl handle that is
// independent of the code under test. It exits with the test process.
//
// One store serves the whole test program (shared()): the platform's shared URL session
// takes the trusted authorities once, so the store's CA is put in QUORIX_CA_FILE when the
// store starts and stays the same. Its folder lies outside every test sandbox. Tests
// that set faults clear them again.
class ServicesStore {
public:
    static ServicesStore& shared() {
        static ServicesStore* store = [] {
            auto* made = new ServicesStore();
            setenv("QUORIX_CA_FILE", made->caFile().c_str(), 1);
            std::atexit([] { delete store_(); });
            return made;
        }();
        store_() = store;
        return *store;
    }

private:
    static ServicesStore*& store_() {
        static ServicesStore* current = nullptr;
        return current;
    }

    ServicesStore() {
        std::string pattern = kInitialTemporaryDirectory + "/qx-services-store-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = std::filesystem::canonical(pattern);
        std::filesystem::create_directories(folder_ / "files");
        pf::ProcessLaunch launch;
        launch.executable = QX_STORE_PROGRAM;
        launch.arguments = {"serve", "--root", (folder_ / "files").string(), "--data-dir", (folder_ / "data").string(),
                            "--port", "0", "--admin", "--exit-with-parent"};
        launch.standardOutput = pf::ProcessLaunch::Stream::Pipe;
        process_ = pf::Process::launch(launch);
        if (!process_) throw std::runtime_error("quorix-store did not start");
        const std::string line = readLine();
        const std::string prefix = "listening https://127.0.0.1:";
        if (!line.starts_with(prefix)) throw std::runtime_error("quorix-store said: " + line);
        port_ = std::stoi(line.substr(prefix.size()));
        caFile_ = line.substr(line.find(" ca=") + 4);
        const std::string tokenLine = readLine();
        if (!tokenLine.starts_with("admin-token ")) throw std::runtime_error("quorix-store said: " + tokenLine);
        adminToken_ = tokenLine.substr(12);
        const std::string statsdLine = readLine();
        const std::string statsdPrefix = "statsd udp 127.0.0.1:";
        if (!statsdLine.starts_with(statsdPrefix)) throw std::runtime_error("quorix-store said: " + statsdLine);
        statsdPort_ = std::stoi(statsdLine.substr(statsdPrefix.size()));
    }
public:
    ~ServicesStore() {
        process_->terminate(SIGTERM);
        process_->waitUntilExit();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ServicesStore(const ServicesStore&) = delete;
    ServicesStore& operator=(const ServicesStore&) = delete;

    int port() const { return port_; }
    int statsdPort() const { return statsdPort_; }
    const std::string& caFile() const { return caFile_; }
    std::string baseURL() const { return "https://127.0.0.1:" + std::to_string(port_); }
    pf::URL url(const std::string& path) const { return *pf::URL::fromString(baseURL() + path); }
    pf::URL manifestURL() const { return url("/endpoints.json"); }

    // Admin calls: the decoded JSON answer (the test fails when the store refused).
    pf::Value admin(const char* method, const std::string& path, const std::string& body = {}) const {
        CURL* curl = curl_easy_init();
        std::string received;
        curl_easy_setopt(curl, CURLOPT_URL, (baseURL() + path).c_str());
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
        return KTJSONObjectWithText(received);
    }
    // A fault for a path of the store (see StoreFault's JSON form).
    void setFault(const std::string& json) const { admin("POST", "/_faults", json); }
    void clearFaults() const { admin("DELETE", "/_faults"); }

private:
    std::string readLine() const {
        std::string line;
        char c = 0;
        while (::read(process_->standardOutput(), &c, 1) == 1 && c != '\n') line += c;
        return line;
    }

    std::filesystem::path folder_;
    std::unique_ptr<pf::Process> process_;
    int port_ = 0;
    int statsdPort_ = 0;
    std::string caFile_;
    std::string adminToken_;
};

// Starts the shared store before the first test of the program, so its CA is trusted by
// the time anything makes the platform's shared URL session.
class ServicesStoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ServicesStore::shared(); }
};
inline ::testing::Environment* const kServicesStoreEnvironment =
    ::testing::AddGlobalTestEnvironment(new ServicesStoreEnvironment);

}  // namespace afx::test
