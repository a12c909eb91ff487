#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Error.h"

namespace store {

// A customer as the store keeps it.
// Value type.
struct StoreCustomer {
    std::string email;
    std::string backendID;
    std::string name;
    std::string subscriptionState;
    std::int64_t subscriptionExpiration = 0;  // seconds since 1970
    bool blocked = false;
};

// The store's data in SQLite ("store.sqlite" in its data folder): customers with their
// passwords and access tokens, seeded from the fixtures built into the program (a seeded
// customer already there is left as it is), the auth tokens handed out at sign-in, and
// the analytics events received.
// Thread rule: thread-safe; one connection used under one mutex.
class StoreDatabase {
public:
    static std::unique_ptr<StoreDatabase> open(const std::string& path, pf::Ref<pf::Error>* error = nullptr);
    ~StoreDatabase();
    StoreDatabase(const StoreDatabase&) = delete;
    StoreDatabase& operator=(const StoreDatabase&) = delete;

    // Adds the customers of a fixture document ({"customers": [...]}); false when it
    // cannot be read.
    bool seed(std::string_view fixtureJSON, pf::Ref<pf::Error>* error = nullptr);

    enum class SignIn { Accepted, UnknownCredentials, Blocked };
    SignIn customerWithPassword(std::string_view email, std::string_view password, StoreCustomer* customer);
    SignIn customerWithAccessToken(std::string_view accessToken, StoreCustomer* customer);
    // A new auth token for the customer.
    std::string issueAuthToken(std::string_view email);
    std::optional<StoreCustomer> customerWithAuthToken(std::string_view authToken);

    // Keeps an event's JSON text; its number.
    std::int64_t addEvent(std::string_view json, std::string_view userAgent);
    struct Event {
        std::int64_t id = 0;
        std::string json;
        std::string userAgent;
    };
    std::vector<Event> events();
    void clearEvents();

private:
    struct Impl;
    explicit StoreDatabase(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The customers the program seeds into a new data folder.
std::string_view storeCustomerFixtures();

}  // namespace store
