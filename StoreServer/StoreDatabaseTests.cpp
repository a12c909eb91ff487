/*
 * Runs StoreDatabase against a real file in the test sandbox. The fixture's helpers open the same
 * file with raw SQLite calls: one builds a store in an older shape before open() sees it, and the
 * other reads the password column exactly as stored, bypassing the class. The first test covers
 * hashing of old plain passwords, seeding and the sign-in outcomes; the second covers event
 * trimming and numbering.
 */
#include "StoreServer/StoreDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <string>

#include "Platform/System/Tests/Sandbox.h"

namespace store {
namespace {

class StoreDatabaseTest : public pf::test::SandboxedTest {
protected:
    std::string path() const { return sandbox.path("store.sqlite"); }

    // Each call opens and closes its own connection. An ASSERT failure returns from this helper
    // only, not from the test.
    void execute(const std::string& sql) const {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path().c_str(), &raw), SQLITE_OK);
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(raw);
    }

    // The password column as it sits in the file, by e-mail.
    std::map<std::string, std::string> storedPasswords() const {
        sqlite3* raw = nullptr;
        std::map<std::string, std::string> passwords;
        if (sqlite3_open(path().c_str(), &raw) != SQLITE_OK)
            return passwords;
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(raw, "SELECT email, password FROM customers", -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            passwords[reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))] =
                reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
        }
        sqlite3_finalize(statement);
        sqlite3_close(raw);
        return passwords;
    }
};

TEST_F(StoreDatabaseTest, PasswordsAreSaltedHashesAndPlainOnesFromOlderStoresAreHashedOnOpen) {
    // A store written when passwords were kept as they were typed.
    execute(
        "CREATE TABLE customers (email TEXT PRIMARY KEY, password TEXT NOT NULL, backend_id TEXT "
        "NOT NULL,"
        " name TEXT NOT NULL, subscription_state TEXT NOT NULL, subscription_expiration INTEGER "
        "NOT NULL,"
        " blocked INTEGER NOT NULL);"
        "INSERT INTO customers VALUES ('old@quorix.test', 'trial-password', '7', 'Old', 'paid', 0, "
        "0);");
    // Open must keep the older table and hash its plain row. Seeding then adds the fixture
    // customers, making four rows together with the old one.
    pf::Ref<pf::Error> error;
    auto database = StoreDatabase::open(path(), &error);
    ASSERT_TRUE(database) << error->description();
    ASSERT_TRUE(database->seed(storeCustomerFixtures()));

    const auto stored = storedPasswords();
    ASSERT_EQ(stored.size(), 4u);
    for (const auto& [email, password] : stored) {
        EXPECT_TRUE(password.starts_with("pbkdf2-sha256$")) << email << ": " << password;
        // A plain password such as "trial-password" must not survive anywhere in the column.
        EXPECT_EQ(password.find("password"), std::string::npos) << email;
    }
    // The same password gets a different salt, so a different hash, for each customer.
    EXPECT_NE(stored.at("old@quorix.test"), stored.at("trial@quorix.test"));

    StoreCustomer customer;
    EXPECT_EQ(database->customerWithPassword("old@quorix.test", "trial-password", &customer),
              StoreDatabase::SignIn::Accepted);
    EXPECT_EQ(customer.backendID, "7");
    EXPECT_EQ(database->customerWithPassword("tester@quorix.test",
                                             "correct horse & battery=staple+1", &customer),
              StoreDatabase::SignIn::Accepted);
    EXPECT_EQ(database->customerWithPassword("blocked@quorix.test", "blocked-password", &customer),
              StoreDatabase::SignIn::Blocked);
    // A password one character short, the stored hash offered as a password, and an e-mail that
    // does not exist must all give the same answer, UnknownCredentials.
    for (const auto& [email, password] :
         std::map<std::string, std::string>{{"old@quorix.test", "trial-passwor"},
                                            {"old@quorix.test", ""},
                                            {"trial@quorix.test", stored.at("trial@quorix.test")},
                                            {"nobody@quorix.test", "trial-password"}}) {
        EXPECT_EQ(database->customerWithPassword(email, password, &customer),
                  StoreDatabase::SignIn::UnknownCredentials)
            << email << " / " << password;
    }

    // Opening again (and seeding again) keeps the hashes as they are.
    database.reset();
    database = StoreDatabase::open(path(), &error);
    ASSERT_TRUE(database) << error->description();
    ASSERT_TRUE(database->seed(storeCustomerFixtures()));
    EXPECT_EQ(storedPasswords(), stored);
}

TEST_F(StoreDatabaseTest, EventsBeyondTheLimitDropTheOldest) {
    pf::Ref<pf::Error> error;
    auto database = StoreDatabase::open(path(), &error);
    ASSERT_TRUE(database) << error->description();
    // With a limit of 3, five events numbered 1 to 5 leave only 3, 4 and 5.
    database->setEventLimit(3);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(database->addEvent("{\"n\":" + std::to_string(i) + "}", "agent"), i);
    auto events = database->events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events.front().json, "{\"n\":3}");
    EXPECT_EQ(events.back().json, "{\"n\":5}");

    database->clearEvents();
    // Clearing removes the rows but not the autoincrement counter, so numbering resumes at 6.
    EXPECT_EQ(database->addEvent("{}", "agent"), 6);
    EXPECT_EQ(database->events().size(), 1u);
}

}  // namespace
}  // namespace store
