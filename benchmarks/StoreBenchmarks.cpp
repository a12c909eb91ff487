// The object-graph store against SQLite used directly with prepared statements, on the same
// table shape: inserting 100,000 objects and saving them in one transaction, and fetching
// the 1,000 of them that match an equality predicate into objects (ours: managed objects
// in a fresh context; the reference: one plain struct per row).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Store/ManagedObjectContext.h"

namespace {

// The number of rows written by each insert iteration, and the number stored once before the fetch
// benchmarks start.
constexpr int kObjects = 100000;
constexpr int kGroups = 100;  // every group holds kObjects / kGroups = 1,000 objects

// Yields "item-0".."item-99999". Both the store and the SQLite path insert the same strings.
std::string itemName(int i) { return "item-" + std::to_string(i); }

// Never destroyed: the exit handler that removes it runs after static destructors would.
const std::string& benchmarkFolder() {
    // mkdtemp replaces the trailing X's in place, so pattern.data() must be writable. Afterwards
    // the string holds the path of the folder it created.
    static const std::string* folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "qx-store-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        // Registered inside the one-time initializer, so it is registered only once. When it runs,
        // its call to benchmarkFolder returns the pointer that was already built.
        std::atexit([] { std::filesystem::remove_all(benchmarkFolder()); });
        return new std::string(pattern);
    }();
    return *folder;
}

void removeStoreFiles(const std::string& path) {
    // A WAL-mode database leaves -wal and -shm files beside it. Removing all three gives the next
    // run an empty database, and a file that does not exist is simply skipped.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
}

std::shared_ptr<const pf::ManagedObjectModel> itemModel() {
    // Built once, as model version 1. Its Item attributes match the SQLite table's name, group and
    // value columns.
    static const auto model = pf::ManagedObjectModel::make(
        1, {pf::EntityDescription("Item")
                .attribute("name", pf::AttributeType::String)
                .attribute("group", pf::AttributeType::Integer)
                .attribute("value", pf::AttributeType::Double)});
    return model;
}

// --- Ours -----------------------------------------------------------------------------------

std::shared_ptr<pf::PersistentStore> openStore(const std::string& path) {
    pf::Ref<pf::Error> error;
    auto store = pf::PersistentStore::openAtPath(path, itemModel(), &error);
    // Any failure to open prints the error and ends the process.
    if (!store) {
        std::fprintf(stderr, "%s\n", error->description().c_str());
        std::abort();
    }
    return store;
}

void insertWithStore(const std::string& path) {
    // All 100,000 inserts and the single save happen inside one performAndWait, so every object is
    // written by one save.
    auto context = pf::ManagedObjectContext::make(openStore(path));
    context->performAndWait([&] {
        for (int i = 0; i < kObjects; ++i) {
            pf::Ref<pf::ManagedObject> item = context->insertNewObject("Item");
            item->setValueForKey(itemName(i), "name");
            item->setValueForKey(i % kGroups, "group");
            item->setValueForKey(i * 0.5, "value");
        }
        if (!context->save()) std::abort();
    });
}

void insert_ours(benchmark::State& state) {
    const std::string path = benchmarkFolder() + "/insert-ours.sqlite";
    for (auto _ : state) {
        // File removal is excluded from the timing. Each timed iteration starts with no database.
        state.PauseTiming();
        removeStoreFiles(path);
        state.ResumeTiming();
        insertWithStore(path);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

// The database is filled once before the loop. group++ % kGroups cycles through groups 0..99, so
// iteration 100 returns to group 0.
void fetch_ours(benchmark::State& state) {
    const std::string path = benchmarkFolder() + "/fetch-ours.sqlite";
    removeStoreFiles(path);
    insertWithStore(path);
    auto store = openStore(path);
    int group = 0;
    for (auto _ : state) {
        auto context = pf::ManagedObjectContext::make(store);
        context->performAndWait([&] {
            auto items = context->executeFetchRequest(
                pf::FetchRequest{"Item", pf::Predicate::key("group") == group++ % kGroups});
            // Each group holds exactly 1,000 objects; group 7, for example, holds items 7, 107, …,
            // 99,907. Any other count aborts the run.
            if (!items || items->size() != kObjects / kGroups) std::abort();
            benchmark::DoNotOptimize(items->back()->valueForKey("value"));
        });
    }
    // Counts fetches, not rows.
    state.SetItemsProcessed(state.iterations());
}

// --- SQLite with prepared statements ------------------------------------------------------

struct Item {
    // Holds the pk column.
    std::int64_t key;
    std::string name;
    std::int64_t group;
    double value;
};

sqlite3* openReference(const std::string& path) {
    sqlite3* database = nullptr;
    if (sqlite3_open(path.c_str(), &database) != SQLITE_OK) std::abort();
    // Sets WAL mode and creates the table only if it is missing, so reopening the fetch database
    // keeps its rows. group is quoted because GROUP is an SQL keyword.
    sqlite3_exec(database,
                 "PRAGMA journal_mode=WAL;"
                 "CREATE TABLE IF NOT EXISTS item(pk INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, "
                 "\"group\" INTEGER, value REAL);",
                 nullptr, nullptr, nullptr);
    return database;
}

void insertWithSQLite(const std::string& path) {
    sqlite3* database = openReference(path);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(database, "INSERT INTO item(name, \"group\", value) VALUES(?, ?, ?)", -1, &insert, nullptr);
    // Takes the write lock up front and keeps all 100,000 inserts in one transaction, matching the
    // store's single save.
    sqlite3_exec(database, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int i = 0; i < kObjects; ++i) {
        const std::string name = itemName(i);
        // SQLITE_TRANSIENT makes SQLite copy the text, because name is destroyed at the end of
        // each loop pass.
        sqlite3_bind_text(insert, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 2, i % kGroups);
        sqlite3_bind_double(insert, 3, i * 0.5);
        if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
        // Resets the statement so the same prepared statement can run again with the next
        // bindings.
        sqlite3_reset(insert);
    }
    if (sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    sqlite3_finalize(insert);
    sqlite3_close(database);
}

void insert_sqlite(benchmark::State& state) {
    const std::string path = benchmarkFolder() + "/insert-sqlite.sqlite";
    for (auto _ : state) {
        state.PauseTiming();
        removeStoreFiles(path);
        state.ResumeTiming();
        insertWithSQLite(path);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void fetch_sqlite(benchmark::State& state) {
    const std::string path = benchmarkFolder() + "/fetch-sqlite.sqlite";
    removeStoreFiles(path);
    insertWithSQLite(path);
    sqlite3* database = openReference(path);
    sqlite3_stmt* select = nullptr;
    // ORDER BY pk returns rows in insertion order.
    sqlite3_prepare_v2(database, "SELECT pk, name, \"group\", value FROM item WHERE \"group\" = ? ORDER BY pk", -1,
                       &select, nullptr);
    int group = 0;
    for (auto _ : state) {
        std::vector<Item> items;
        sqlite3_bind_int64(select, 1, group++ % kGroups);
        // sqlite3_column_bytes is read after sqlite3_column_text and gives the text's length in
        // bytes.
        while (sqlite3_step(select) == SQLITE_ROW) {
            items.push_back(Item{sqlite3_column_int64(select, 0),
                                 std::string(reinterpret_cast<const char*>(sqlite3_column_text(select, 1)),
                                             static_cast<std::size_t>(sqlite3_column_bytes(select, 1))),
                                 sqlite3_column_int64(select, 2), sqlite3_column_double(select, 3)});
        }
        // Resets the statement for the next iteration, whose bind replaces the group value.
        sqlite3_reset(select);
        if (items.size() != kObjects / kGroups) std::abort();
        benchmark::DoNotOptimize(items.back().value);
    }
    sqlite3_finalize(select);
    sqlite3_close(database);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(insert_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(insert_sqlite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(fetch_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(fetch_sqlite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
