// Reading the store's catalogue answer (5,000 apps, each with two versions and four
// resources) and saving it: ours reads the JSON into coded apps (typed, validated, resource
// identifiers made from SHA-1) and saves their managed twins into the object-graph store in
// one transaction; the reference parses the same text with nlohmann::json, makes the same
// SHA-1 identifiers and writes the same rows with SQLite prepared statements.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "Platform/Foundation/Log.h"
#include "Platform/Store/ManagedObjectContext.h"
#include "Platform/System/Digest.h"
#include "SpecificTools/Catalogue/AFXCatalogueJSON.h"
#include "SpecificTools/Catalogue/AFXCatalogueStoreModel.h"
#include "SpecificTools/Model/AFXManagedModelObject.h"

namespace {

// Used twice: once to check that decoding produced every app, and once as the item count per
// iteration.
constexpr int kApps = 5000;

// Built on the first call and kept in a function-local static, so both benchmarks read
// byte-for-byte the same text. The first timed iteration that reaches this call also pays for
// building it.
const std::string& catalogueText() {
    static const std::string text = [] {
        nlohmann::json apps = nlohmann::json::array();
        // App ids run from 1 to kApps inclusive. Each id also appears in the URLs, so every
        // resource URL, and therefore every SHA-1 identifier, differs between apps.
        for (int i = 1; i <= kApps; ++i) {
            const std::string base = "https://cdn.example.org/apps/" + std::to_string(i) + "/";
            // Every app has the same shape. The second version adds keywords. Of the four
            // resources, the two kind-4 archives name a version, the icon has no appVersionID, and
            // the screenshot carries a service identifier. For i = 25, vendorName is "Vendor 25"
            // (i % 300 gives 300 distinct vendors) and collectionIDs is [6] (i % 20 + 1, always in
            // 1..20).
            nlohmann::json app = {
                {"id", i},
                {"bundleIdentifier", "com.vendor" + std::to_string(i) + ".app-quorix"},
                {"name", "Application " + std::to_string(i)},
                {"tagLine", "Does one thing well"},
                {"vendorName", "Vendor " + std::to_string(i % 300)},
                {"marketingURL", "https://vendor.example/" + std::to_string(i)},
                {"collectionIDs", {i % 20 + 1}},
                {"versions",
                 {{{"identifier", "41"}, {"uiVersion", "4.1"}, {"releaseDate", 1700000000 + i}, {"minOSVersion", "5.10.0"},
                   {"size", 1000000 + i}},
                  {{"identifier", "42"}, {"uiVersion", "4.2"}, {"releaseDate", 1710000000 + i}, {"minOSVersion", "6.1.0"},
                   {"keywords", {"music", "synth"}}, {"size", 1100000 + i}}}},
                {"resources",
                 {{{"kind", 4}, {"url", base + "41.zip"}, {"appVersionID", "41"}},
                  {{"kind", 4}, {"url", base + "42.zip"}, {"appVersionID", "42"}},
                  {{"kind", 7}, {"url", base + "icon.png"}},
                  {{"kind", 1}, {"url", base + "shot.png"}, {"screenshotsServiceIdentifier", "s" + std::to_string(i)}}}},
            };
            apps.push_back(std::move(app));
        }
        // The whole catalogue is one object whose only key is "apps", dumped without indentation
        // into a single string.
        return nlohmann::json{{"apps", std::move(apps)}}.dump();
    }();
    return text;
}

// Never destroyed, so the exit handler that removes it can still read its name.
const std::string& benchmarkFolder() {
    // The lambda runs once. mkdtemp replaces the trailing XXXXXX in place, so the pattern string
    // becomes the real folder name before it is moved into the heap copy.
    static const std::string* const folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "qx-catalogue-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        // The handler calls benchmarkFolder() again at exit, which only returns the
        // already-initialised pointer.
        std::atexit([] { std::filesystem::remove_all(benchmarkFolder()); });
        return new std::string(std::move(pattern));
    }();
    return *folder;
}

void removeStoreFiles(const std::string& path) {
    // Removes the database together with its WAL and shared-memory side files.
    // std::filesystem::remove returns false rather than throwing when a file is absent, so the
    // first iteration works too.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
}

// --- Ours -----------------------------------------------------------------------------------

void decodeAndSaveOurs(const std::string& path) {
    pf::Ref<pf::Error> error;
    auto catalogue = AFXCatalogueFromJSONText(catalogueText(), &error);
    // Aborts unless all kApps apps were decoded, so the two sides never report timings for
    // different amounts of work.
    if (!catalogue || catalogue->apps.size() != kApps) std::abort();
    auto store = pf::PersistentStore::openAtPath(path, AFXCatalogueStoreModel(), &error);
    if (!store) std::abort();
    auto context = pf::ManagedObjectContext::make(store);
    // performAndWait returns only after the block has run, which is why the block can capture
    // catalogue, context and error by reference.
    context->performAndWait([&] {
        for (const auto& app : catalogue->apps) {
            if (!makeManagedInstance(*app, *context)) std::abort();
        }
        // A single save after every app has been added to the context, so all rows are written
        // together.
        if (!context->save(&error)) {
            std::fprintf(stderr, "%s\n", error->description().c_str());
            std::abort();
        }
    });
}

void decode_ours(benchmark::State& state) {
    // Only warnings and above are logged from here on, for the rest of the process.
    pf::Log::setLevel(pf::LogLevel::Warning);
    const std::string path = benchmarkFolder() + "/ours.sqlite";
    for (auto _ : state) {
        // Deleting the previous iteration's files is kept out of the timing, so each timed
        // iteration starts from an empty store.
        state.PauseTiming();
        removeStoreFiles(path);
        state.ResumeTiming();
        decodeAndSaveOurs(path);
    }
    state.SetItemsProcessed(state.iterations() * kApps);
}

// --- nlohmann::json and SQLite with prepared statements -----------------------------------

// The same digest function as ours (OpenSSL's SHA-1 underneath), so both sides hash alike.
std::string sha1Hex(const std::string& text) { return pf::sha1HexString(pf::Data::fromString(text)); }

sqlite3_stmt* prepare(sqlite3* database, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, sql, -1, &statement, nullptr) != SQLITE_OK) std::abort();
    return statement;
}

// Binds NULL when the key is missing or its value is not a string, for example a number or null.
// SQLITE_TRANSIENT makes SQLite copy the bytes, so the JSON value need not outlive the statement.
void bindText(sqlite3_stmt* statement, int index, const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        sqlite3_bind_null(statement, index);
        return;
    }
    const auto& text = found->get_ref<const std::string&>();
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Every statement here is an INSERT, so anything other than SQLITE_DONE aborts. The reset lets the
// statement run again; every parameter is bound again before each step.
void step(sqlite3_stmt* statement) {
    if (sqlite3_step(statement) != SQLITE_DONE) std::abort();
    sqlite3_reset(statement);
}

void decodeAndSaveReference(const std::string& path) {
    // The text is parsed again in every iteration, just as ours decodes it again.
    const nlohmann::json json = nlohmann::json::parse(catalogueText());
    sqlite3* database = nullptr;
    if (sqlite3_open(path.c_str(), &database) != SQLITE_OK) std::abort();
    // The tables are created anew each time, because the caller deleted the previous files.
    sqlite3_exec(database,
                 "PRAGMA journal_mode=WAL;"
                 "CREATE TABLE app(pk INTEGER PRIMARY KEY, identifier INTEGER, bundleIdentifier TEXT, name TEXT, "
                 "tagLine TEXT, vendorName TEXT, marketingURL TEXT, isBrandNew INTEGER, collectionIDs TEXT);"
                 "CREATE TABLE version(pk INTEGER PRIMARY KEY, appID INTEGER, identifier TEXT, uiVersion TEXT, "
                 "releaseDate REAL, minOSVersion TEXT, keywords TEXT, size INTEGER);"
                 "CREATE TABLE resource(pk INTEGER PRIMARY KEY, appID INTEGER, kind INTEGER, identifier TEXT, "
                 "downloadURL TEXT, appVersionID TEXT, screenshotsServiceIdentifier TEXT);",
                 nullptr, nullptr, nullptr);
    // The NULL first value lets SQLite assign pk as the rowid.
    sqlite3_stmt* insertApp = prepare(database, "INSERT INTO app VALUES(NULL, ?, ?, ?, ?, ?, ?, ?, ?)");
    sqlite3_stmt* insertVersion = prepare(database, "INSERT INTO version VALUES(NULL, ?, ?, ?, ?, ?, ?, ?)");
    sqlite3_stmt* insertResource = prepare(database, "INSERT INTO resource VALUES(NULL, ?, ?, ?, ?, ?, ?)");
    // BEGIN IMMEDIATE takes the write lock at once. Every row from here on goes into the one
    // transaction committed at the end.
    sqlite3_exec(database, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const auto& app : json.at("apps")) {
        // The JSON id is stored in the app row and repeated as appID in every version and resource
        // row of that app.
        const std::int64_t appID = app.at("id").get<std::int64_t>();
        sqlite3_bind_int64(insertApp, 1, appID);
        bindText(insertApp, 2, app, "bundleIdentifier");
        bindText(insertApp, 3, app, "name");
        bindText(insertApp, 4, app, "tagLine");
        bindText(insertApp, 5, app, "vendorName");
        bindText(insertApp, 6, app, "marketingURL");
        // The generated text has no isBrandNew key, so value() falls back to false and 0 is bound.
        sqlite3_bind_int(insertApp, 7, app.value("isBrandNew", false) ? 1 : 0);
        // The array is stored as its JSON text; for app 25 this is "[6]".
        const std::string collections = app.at("collectionIDs").dump();
        sqlite3_bind_text(insertApp, 8, collections.data(), static_cast<int>(collections.size()), SQLITE_TRANSIENT);
        step(insertApp);
        for (const auto& version : app.at("versions")) {
            sqlite3_bind_int64(insertVersion, 1, appID);
            bindText(insertVersion, 2, version, "identifier");
            bindText(insertVersion, 3, version, "uiVersion");
            // releaseDate is read as a double; for app 25's first version this is 1700000025.0.
            sqlite3_bind_double(insertVersion, 4, version.at("releaseDate").get<double>());
            bindText(insertVersion, 5, version, "minOSVersion");
            // Only the second version has keywords, stored as ["music","synth"]. The first binds
            // an empty string, not NULL.
            const std::string keywords = version.contains("keywords") ? version.at("keywords").dump() : std::string();
            sqlite3_bind_text(insertVersion, 6, keywords.data(), static_cast<int>(keywords.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(insertVersion, 7, version.at("size").get<std::int64_t>());
            step(insertVersion);
        }
        for (const auto& resource : app.at("resources")) {
            const std::string& url = resource.at("url").get_ref<const std::string&>();
            // The identifier hashes the URL followed by appVersionID, or by nothing when that key
            // is absent. App 25's icon hashes only its URL; its first archive hashes the URL
            // followed by "41".
            const std::string identifier = sha1Hex(url + resource.value("appVersionID", std::string()));
            sqlite3_bind_int64(insertResource, 1, appID);
            sqlite3_bind_int64(insertResource, 2, resource.at("kind").get<std::int64_t>());
            sqlite3_bind_text(insertResource, 3, identifier.data(), static_cast<int>(identifier.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insertResource, 4, url.data(), static_cast<int>(url.size()), SQLITE_TRANSIENT);
            bindText(insertResource, 5, resource, "appVersionID");
            bindText(insertResource, 6, resource, "screenshotsServiceIdentifier");
            step(insertResource);
        }
    }
    // The statements are finalized before the database is closed, since sqlite3_close refuses to
    // close a connection that still has unfinalized statements.
    if (sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    for (sqlite3_stmt* statement : {insertApp, insertVersion, insertResource}) sqlite3_finalize(statement);
    sqlite3_close(database);
}

void decode_reference(benchmark::State& state) {
    const std::string path = benchmarkFolder() + "/reference.sqlite";
    for (auto _ : state) {
        state.PauseTiming();
        removeStoreFiles(path);
        state.ResumeTiming();
        decodeAndSaveReference(path);
    }
    state.SetItemsProcessed(state.iterations() * kApps);
}

}  // namespace

// Both benchmarks are reported in wall-clock milliseconds, so time spent waiting on disk or on
// other threads counts.
BENCHMARK(decode_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(decode_reference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
