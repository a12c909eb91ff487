/*
 * Tests the SQLite helpers against a small database that the fixture writes with plain SQLite in a
 * sandbox, then reopens read-only through KTSQLiteOpenDatabase. The tests cover typed row values,
 * bound parameters, the codes and messages of prepare and step failures, finalizing leaked
 * statements on close, and the two file errors on opening.
 */
#include "Toolkit/Helpers/SQLite/KTSQLite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/System/Tests/Sandbox.h"

namespace {

namespace fs = std::filesystem;

// A database written by the test with SQLite itself.
class KTSQLiteTest : public testing::Test {
protected:
    void SetUp() override {
        sqlite3* writer = nullptr;
        // The fixture writes through SQLite directly, because KTSQLiteOpenDatabase opens read-only
        // and never creates the file.
        ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(writer,
                               "CREATE TABLE t (i INTEGER, f REAL, s TEXT, b BLOB, n TEXT);"
                               "INSERT INTO t VALUES (7, 2.5, 'seven', x'00ff', NULL);"
                               "INSERT INTO t VALUES (8, 0.5, 'eight', x'', NULL);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(writer);
        database = KTSQLiteOpenDatabase(url);
        ASSERT_NE(database, nullptr);
    }
    void TearDown() override {
        // A test that closes the connection itself sets database to null, so it is not closed
        // twice.
        if (database) {
            EXPECT_TRUE(KTSQLiteCloseDatabase(database));
        }
    }

    pf::test::Sandbox sandbox;
    fs::path path = sandbox.root() / "db";
    pf::URL url = pf::URL::fileURLWithPath(path.string());
    sqlite3* database = nullptr;
};

TEST_F(KTSQLiteTest, RowsAreDictionariesOfTypedValues) {
    pf::Ref<pf::Error> error;
    // The expression column has no alias, so its key is its text "i + 1". ORDER BY i puts the row
    // with 7 first.
    const auto rows = KTSQLiteExecuteQuery(database, "SELECT i, f, s, b, n, i + 1 FROM t ORDER BY i", &error);
    ASSERT_TRUE(rows);
    EXPECT_EQ(error, nullptr);
    ASSERT_EQ(rows->size(), 2u);
    const pf::Dictionary& first = *(*rows)[0].dictionary();
    EXPECT_EQ(first["i"], pf::Value(7));
    EXPECT_EQ(first["f"], pf::Value(2.5));
    EXPECT_EQ(first["s"], pf::Value("seven"));
    const std::uint8_t bytes[] = {0x00, 0xff};
    EXPECT_EQ(first["b"], pf::Value(pf::Data(bytes, 2)));
    // SQL NULL comes back as the null placeholder.
    EXPECT_TRUE(first["n"].isNull());
    EXPECT_EQ(first["i + 1"], pf::Value(8));
}

TEST_F(KTSQLiteTest, BoundParametersAreTakenVerbatim) {
    const std::string hostile = "it's '); DROP TABLE t; --";
    sqlite3* writer = nullptr;
    // A second, writable connection adds the row, because the fixture's connection is read-only.
    ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(writer, "INSERT INTO t (i, s) VALUES (9, ?)", -1, &insert, nullptr), SQLITE_OK);
    sqlite3_bind_text(insert, 1, hostile.c_str(), -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_finalize(insert);
    sqlite3_close(writer);

    // Binds four kinds to ?1 through ?4. The quoted text must match exactly, 9 picks the new row,
    // 1.0 satisfies ?3 > 0 and null satisfies IS NULL, so only row 9 passes.
    const pf::Array parameters{pf::Value(hostile), pf::Value(9), pf::Value(1.0), pf::Value::null()};
    const auto rows =
        KTSQLiteExecuteQuery(database, "SELECT i FROM t WHERE s IS ?1 AND i IS ?2 AND ?3 > 0 AND ?4 IS NULL", parameters);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*(*rows)[0].dictionary())["i"], pf::Value(9));
    // Had the string become part of the SQL text, the table could be gone; the count still running
    // shows it is intact.
    EXPECT_EQ(KTSQLiteExecuteQuery(database, "SELECT count(*) AS c FROM t")->size(), 1u);  // the table is there
}

TEST_F(KTSQLiteTest, PreparationAndStepFailuresCarrySQLitesCodeAndMessage) {
    pf::Ref<pf::Error> error;
    // The missing table fails at prepare, so nullopt comes back with code 1 and SQLite's message.
    EXPECT_FALSE(KTSQLiteExecuteQuery(database, "SELECT x FROM nowhere", &error));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->is(KTSQLiteErrorDomain, KTSQLiteErrorPreparationFailed));
    EXPECT_EQ(error->localizedDescription(), "1 - no such table: nowhere");

    // The second row overflows an integer: the first row is still returned.
    error = nullptr;
    // abs of the smallest 64-bit integer overflows only for the row with i = 8, so stepping fails
    // after one row has been read.
    const auto rows = KTSQLiteExecuteQuery(
        database, "SELECT CASE WHEN i = 7 THEN i ELSE abs(-9223372036854775807 - 1) END AS v FROM t", &error);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 1u);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->is(KTSQLiteErrorDomain, KTSQLiteErrorStepFailed));
    EXPECT_EQ(error->localizedDescription(), "1 - integer overflow");
}

TEST_F(KTSQLiteTest, ClosingFinalizesLeakedStatements) {
    sqlite3_stmt* leaked = nullptr;
    // Prepared and stepped straight on the connection and never finalized, so the helper's first
    // sqlite3_close reports busy.
    ASSERT_EQ(sqlite3_prepare_v2(database, "SELECT i FROM t", -1, &leaked, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(leaked), SQLITE_ROW);
    EXPECT_TRUE(KTSQLiteCloseDatabase(database));
    // Already closed; nulling it keeps TearDown from closing it again.
    database = nullptr;
}

TEST_F(KTSQLiteTest, OpeningFailuresAreTold) {
    struct Case {
        const char* name;
        fs::path path;
        long code;
    };
    const fs::path unreadable = sandbox.root() / "unreadable";
    // Mode 0 removes every permission, so an ordinary user fails the readability check.
    std::ofstream(unreadable) << "x";
    ::chmod(unreadable.c_str(), 0);
    const Case cases[] = {
        {"missing", sandbox.root() / "absent", KTSQLiteErrorFileMissing},
        {"unreadable", unreadable, KTSQLiteErrorFileNotReadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.code == KTSQLiteErrorFileNotReadable && ::access(c.path.c_str(), R_OK) == 0) continue;  // root reads all
        pf::Ref<pf::Error> error;
        EXPECT_EQ(KTSQLiteOpenDatabase(pf::URL::fileURLWithPath(c.path.string()), &error), nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->is(KTSQLiteErrorDomain, c.code)) << error->description();
    }
    // A successful open leaves the error pointer untouched.
    pf::Ref<pf::Error> untouched;
    sqlite3* opened = KTSQLiteOpenDatabase(url, &untouched);
    EXPECT_EQ(untouched, nullptr);
    EXPECT_TRUE(KTSQLiteCloseDatabase(opened));
}

}  // namespace
