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
// passwords (salted PBKDF2-HMAC-SHA256 hashes, compared in constant time; a store written
// before passwords were hashed has its plain passwords hashed when opened) and access tokens,
// seeded from the fixtures built into the program (a seeded customer already there is left as it
// is), the auth tokens handed out at sign-in, the analytics events received (the newest
// kDefaultEventLimit of them), and the catalogue: one JSON document per app and per collection,
// seeded from the catalogue fixtures (a seeded document replaces the one of the same ID, so the
// fixtures stay the truth for the apps they name). Thread rule: thread-safe; one connection used
// under one mutex.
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

    // Keeps an event's JSON text, dropping the oldest beyond the event limit; its number.
    std::int64_t addEvent(std::string_view json, std::string_view userAgent);
    static constexpr std::int64_t kDefaultEventLimit = 100000;
    void setEventLimit(std::int64_t limit);
    struct Event {
        std::int64_t id = 0;
        std::string json;
        std::string userAgent;
    };
    std::vector<Event> events();
    void clearEvents();

    // Adds the apps and collections of a catalogue fixture ({"apps": [...], "collections":
    // [...]}, each with a positive integer "id"); false when it cannot be read.
    bool seedCatalogue(std::string_view fixtureJSON, pf::Ref<pf::Error>* error = nullptr);
    // The documents, by ascending ID.
    std::optional<std::string> catalogueApp(std::int64_t appID);
    std::vector<std::string> catalogueApps();
    std::vector<std::string> catalogueCollections();

private:
    struct Impl;
    explicit StoreDatabase(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The customers the program seeds into a new data folder.
std::string_view storeCustomerFixtures();
// The catalogue the program seeds into its data folder.
std::string_view storeCatalogueFixtures();

}  // namespace store
