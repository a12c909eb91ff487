#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>

#include "Platform/Store/ManagedObjectContext.h"
#include "Platform/Store/StoreError.h"
#include "Platform/Store/Tests/StoreFixtures.h"

namespace pf {
namespace {

using test::peopleModel;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void runSQL(const std::string& path, const char* sql) {
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &database), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(database, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(database);
    sqlite3_close(database);
}

std::string journalMode(const std::string& path) {
    sqlite3* database = nullptr;
    sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(database, "PRAGMA journal_mode", -1, &statement, nullptr);
    std::string mode;
    if (sqlite3_step(statement) == SQLITE_ROW) mode = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(database);
    return mode;
}

// Saves people with long names, so that the file has many pages to damage.
void fillStore(const std::string& path, int count) {
    auto store = PersistentStore::openAtPath(path, peopleModel());
    ASSERT_TRUE(store);
    auto context = ManagedObjectContext::make(store);
    context->performAndWait([&] {
        for (int i = 0; i < count; ++i)
            context->insertNewObject("Person")->setValueForKey(std::string(200, static_cast<char>('a' + i % 26)), "name");
        ASSERT_TRUE(context->save());
    });
}

class PersistentStoreTests : public ::testing::Test {
protected:
    test::TemporaryFolder folder_;
    const std::string path_ = folder_.file("Store.sqlite");
};

TEST_F(PersistentStoreTests, ANewFileIsAStoreInWriteAheadLogModeWithItsModelVersion) {
    Ref<Error> error;
    std::string identifier;
    {
        auto store = PersistentStore::openAtPath(path_, peopleModel(3), &error);
        ASSERT_TRUE(store) << error->description();
        identifier = store->identifier();
        EXPECT_FALSE(identifier.empty());
        EXPECT_EQ(store->path(), path_);
    }
    EXPECT_EQ(journalMode(path_), "wal");
    EXPECT_EQ(PersistentStore::modelVersionOfStoreAtPath(path_), 3);
    auto reopened = PersistentStore::openAtPath(path_, peopleModel(3));
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->identifier(), identifier);
}

TEST_F(PersistentStoreTests, AStoreOfAnotherModelIsRefusedAndKept) {
    fillStore(path_, 3);
    auto otherEntities = ManagedObjectModel::make(1, {EntityDescription("Person").attribute("name", AttributeType::String)});
    for (const auto& model : {peopleModel(2), otherEntities}) {
        Ref<Error> error;
        EXPECT_FALSE(PersistentStore::openAtPath(path_, model, &error));
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(StoreError::kDomain, StoreError::IncompatibleModel)) << error->description();
    }
    EXPECT_EQ(PersistentStore::modelVersionOfStoreAtPath(path_), 1);
    auto store = PersistentStore::openAtPath(path_, peopleModel(1));
    ASSERT_TRUE(store);
    auto context = ManagedObjectContext::make(store);
    context->performAndWait([&] { EXPECT_EQ(context->executeFetchRequest(FetchRequest{"Person"})->size(), 3u); });
}

// Files that are not our stores give an error, never a crash; nothing is written to them,
// and no descriptor stays open.
TEST_F(PersistentStoreTests, ForeignAndDamagedFilesGiveErrors) {
    const std::string foreign = folder_.file("foreign.sqlite");
    runSQL(foreign, "CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT); INSERT INTO notes(text) VALUES('keep me');");
    const std::string text = folder_.file("text.sqlite");
    writeFile(text, "This is a text file, not a database.\n");
    const std::string garbage = folder_.file("garbage.sqlite");
    std::string noise(8192, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    writeFile(garbage, noise);
    const std::string badHeader = folder_.file("header.sqlite");
    writeFile(badHeader, "SQLite format 3" + std::string(1, '\0') + std::string(200, '\xff'));

    const std::string damaged = folder_.file("damaged.sqlite");
    fillStore(damaged, 300);
    {
        // Fold the write-ahead log into the file, then scribble over pages in the middle.
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open(damaged.c_str(), &database), SQLITE_OK);
        sqlite3_exec(database, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        sqlite3_close(database);
        std::string bytes = readFile(damaged);
        ASSERT_GT(bytes.size(), 16u * 4096);
        for (std::size_t i = 4096 * 3; i < 4096 * 12; ++i) bytes[i] = static_cast<char>(i * 31 % 256);
        writeFile(damaged, bytes);
    }

    struct Case {
        std::string path;
        StoreError::Code code;
    };
    const std::vector<Case> cases{{foreign, StoreError::NotAStore},
                                  {text, StoreError::Damaged},
                                  {garbage, StoreError::Damaged},
                                  {badHeader, StoreError::Damaged},
                                  {damaged, StoreError::Damaged},
                                  {folder_.file("missing/folder/x.sqlite"), StoreError::OpenFailed}};
    const std::size_t descriptorsBefore = test::openDescriptorCount();
    for (const Case& c : cases) {
        const std::string before = readFile(c.path);
        Ref<Error> error;
        EXPECT_FALSE(PersistentStore::openAtPath(c.path, peopleModel(), &error)) << c.path;
        ASSERT_TRUE(error) << c.path;
        EXPECT_TRUE(error->is(StoreError::kDomain, c.code)) << c.path << ": " << error->description();
        EXPECT_EQ(readFile(c.path), before) << c.path;
        Ref<Error> versionError;
        EXPECT_FALSE(PersistentStore::modelVersionOfStoreAtPath(c.path, &versionError)) << c.path;
        EXPECT_TRUE(versionError) << c.path;
        for (const char* companion : {"-wal", "-shm", "-journal"})
            EXPECT_FALSE(std::filesystem::exists(c.path + companion)) << c.path << companion;
    }
    EXPECT_EQ(test::openDescriptorCount(), descriptorsBefore);
    EXPECT_FALSE(std::filesystem::exists(folder_.file("missing")));
}

// Names that only join up alike ("A_b" + "c", "A" + "b_c") get tables of their own.
TEST_F(PersistentStoreTests, RelationshipTablesOfSimilarNamesDoNotCollide) {
    auto model = ManagedObjectModel::make(
        1, {EntityDescription("A_b").toMany("c", "A"), EntityDescription("A").toMany("b_c", "A")});
    Ref<Error> error;
    auto store = PersistentStore::openAtPath(path_, model, &error);
    ASSERT_TRUE(store) << error->description();
    auto context = ManagedObjectContext::make(store);
    context->performAndWait([&] {
        Ref<ManagedObject> a = context->insertNewObject("A");
        Ref<ManagedObject> ab = context->insertNewObject("A_b");
        ASSERT_TRUE(a->setValueForKey(Set{Value(a)}, "b_c"));
        ASSERT_TRUE(context->save());
        context->reset();
        auto fetched = context->executeFetchRequest(FetchRequest{"A_b"});
        ASSERT_TRUE(fetched);
        ASSERT_EQ(fetched->size(), 1u);
        EXPECT_TRUE((*fetched)[0]->valueForKey("c").set()->empty());
    });
}

TEST_F(PersistentStoreTests, AnEmptyFileBecomesAStore) {
    writeFile(path_, "");
    Ref<Error> error;
    auto store = PersistentStore::openAtPath(path_, peopleModel(), &error);
    ASSERT_TRUE(store) << error->description();
    EXPECT_EQ(PersistentStore::modelVersionOfStoreAtPath(path_), 1);
}

// A save that fails part-way leaves the store as it was and the context's changes pending.
TEST_F(PersistentStoreTests, AFailedSaveWritesNothingAndKeepsTheChanges) {
    fillStore(path_, 2);
    auto store = PersistentStore::openAtPath(path_, peopleModel());
    ASSERT_TRUE(store);
    auto context = ManagedObjectContext::make(store);
    // A trigger made by another connection refuses the second insert of the save.
    runSQL(path_, "CREATE TRIGGER refuse_places BEFORE INSERT ON e_Place BEGIN SELECT RAISE(ABORT, 'no places'); END;");
    context->performAndWait([&] {
        context->insertNewObject("Person")->setValueForKey("Ann", "name");
        context->insertNewObject("Place")->setValueForKey("Oslo", "city");
        Ref<Error> error;
        EXPECT_FALSE(context->save(&error));
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(StoreError::kDomain, StoreError::SaveFailed)) << error->description();
        EXPECT_TRUE(context->hasChanges());
    });
    auto observer = ManagedObjectContext::make(store);
    observer->performAndWait([&] { EXPECT_EQ(observer->executeFetchRequest(FetchRequest{"Person"})->size(), 2u); });
    runSQL(path_, "DROP TRIGGER refuse_places;");
    context->performAndWait([&] {
        ASSERT_TRUE(context->save());
        EXPECT_EQ(context->executeFetchRequest(FetchRequest{"Person"})->size(), 3u);
        EXPECT_EQ(context->executeFetchRequest(FetchRequest{"Place"})->size(), 1u);
    });
}

}  // namespace
}  // namespace pf
