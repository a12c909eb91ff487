#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "Platform/Foundation/URL.h"
#include "Platform/Net/Tests/StoreProcess.h"
#include "Toolkit/Helpers/JSON/KTJSONDecoding.h"

namespace afx::test {

// The folder temporary files went to when the program started, before any sandbox.
inline const std::string kInitialTemporaryDirectory = [] {
    const char* base = std::getenv("TMPDIR");
    return std::string(base && *base ? base : "/tmp");
}();

// The development store (a pf::test::StoreProcess) shared by the tests of the framework's
// store clients: its web API, its statsd receiver, and its admin endpoints.
//
// One store serves the whole test program (shared()): the platform's shared URL session
// takes the trusted authorities once, so the store's CA is put in QUORIX_CA_FILE when the
// store starts and stays the same. Its folder lies outside every test sandbox. Tests
// that set faults clear them again.
// Thread rule: used from the test's thread.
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
    ServicesStore(const ServicesStore&) = delete;
    ServicesStore& operator=(const ServicesStore&) = delete;

    int port() const { return process_.port(); }
    int statsdPort() const { return process_.statsdPort(); }
    const std::string& caFile() const { return process_.caFile(); }
    std::string baseURL() const { return "https://127.0.0.1:" + std::to_string(port()); }
    pf::URL url(const std::string& path) const { return process_.url(path); }
    pf::URL manifestURL() const { return url("/endpoints.json"); }

    // Admin calls: the decoded JSON answer (the test fails when the store refused).
    pf::Value admin(const char* method, const std::string& path, const std::string& body = {}) const {
        return KTJSONObjectWithText(process_.admin(method, path, body));
    }
    // A fault for a path of the store (see StoreFault's JSON form).
    void setFault(const std::string& json) const { process_.setFault(json); }
    void clearFaults() const { process_.clearFaults(); }

private:
    ServicesStore() : process_({}, {}, kInitialTemporaryDirectory) {}

    static ServicesStore*& store_() {
        static ServicesStore* current = nullptr;
        return current;
    }

    pf::test::StoreProcess process_;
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
