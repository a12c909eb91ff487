/*
 * Tests that fetching Person objects with predicates, sort orders, limits and offsets gives the
 * same names whether the store's SQL or the context's in-memory evaluation decides. The fixture
 * fills a fresh in-memory store with six people in one of four save states. fetch runs a request
 * inside performAndWait and turns the results into names, or into "<error>" on failure. The first
 * two tests repopulate for each mode, so all cases in one mode share one store.
 */
#include <gtest/gtest.h>

#include "Platform/Store/ManagedObjectContext.h"
#include "Platform/Store/StoreError.h"
#include "Platform/Store/Tests/StoreFixtures.h"

namespace pf {
namespace {

using K = Predicate;

// Six people in an in-memory store; each case fetches with a predicate and a sort order and
// names the people it expects, in order. Every case runs with the people saved (the store's
// SQL decides), unsaved (the context decides in memory), half saved, and saved but changed
// since: the answers must not depend on it.
class PredicateTests : public ::testing::Test {
protected:
    enum class Mode { Saved, Unsaved, HalfSaved, ChangedSinceSaved };
    static constexpr Mode kModes[] = {Mode::Saved, Mode::Unsaved, Mode::HalfSaved, Mode::ChangedSinceSaved};

    static const char* modeName(Mode mode) {
        switch (mode) {
        case Mode::Saved: return "saved";
        case Mode::Unsaved: return "unsaved";
        case Mode::HalfSaved: return "half saved";
        case Mode::ChangedSinceSaved: return "changed since saved";
        }
        return "";
    }

    void populate(Mode mode) {
        // A new store and context on each call, so nothing from an earlier mode is left over.
        store_ = PersistentStore::openInMemory(test::peopleModel());
        context_ = ManagedObjectContext::make(store_);
        struct Person {
            const char* name;
            // Values rather than numbers so that a person can have nil: bob's score and Dee's age.
            Value age;
            Value score;
            bool active;
        };
        context_->performAndWait([&] {
            int count = 0;
            std::vector<Ref<ManagedObject>> inserted;
            // The data is picked for edge cases: lowercase bob sorts after the capitals by bytes,
            // Cid and Eve tie on age 30, Ann and Dee tie on score 2.5, and Eve's score is
            // negative.
            for (const Person& p : {Person{"Ann", 41, 2.5, true}, Person{"bob", 17, Value(), false},
                                    Person{"Cid", 30, 9.0, true}, Person{"Dee", Value(), 2.5, false},
                                    Person{"Eve", 30, -1.0, true}, Person{"Fay", 65, 7.25, false}}) {
                Ref<ManagedObject> person = context_->insertNewObject("Person");
                // Saved with other values first, so that only the unsaved ones can match.
                const bool changedLater = mode == Mode::ChangedSinceSaved;
                // Only name and age get placeholders; score and active are saved with their real
                // values in every mode.
                person->setValueForKey(changedLater ? Value("zzz") : Value(p.name), "name");
                person->setValueForKey(changedLater ? Value(1000) : p.age, "age");
                person->setValueForKey(p.score, "score");
                person->setValueForKey(p.active, "active");
                inserted.push_back(person);
                // count reaches 3 after Cid, so Ann, bob and Cid are saved while Dee, Eve and Fay
                // stay unsaved. && short-circuits, so count only moves in HalfSaved mode.
                if (mode == Mode::HalfSaved && ++count == 3) {
                    ASSERT_TRUE(context_->save());
                }
                // Saving after each insert puts this person's placeholder values in the store
                // before the real ones are set, which leaves the object changed in memory.
                if (changedLater) {
                    ASSERT_TRUE(context_->save());
                    person->setValueForKey(p.name, "name");
                    person->setValueForKey(p.age, "age");
                }
            }
            if (mode == Mode::Saved) {
                ASSERT_TRUE(context_->save());
            }
            // Only Saved ends with nothing pending. The other three modes each end with unsaved
            // inserts or changes, which makes the context answer in memory.
            ASSERT_EQ(context_->hasChanges(), mode != Mode::Saved);
        });
    }

    // A limit of 0 means no limit, as the offset-only case in LimitAndOffset shows.
    std::vector<std::string> fetch(Predicate predicate, std::vector<SortDescriptor> sort, Ref<Error>* error = nullptr,
                                   std::size_t limit = 0, std::size_t offset = 0) {
        std::vector<std::string> names;
        context_->performAndWait([&] {
            auto objects = context_->executeFetchRequest(
                FetchRequest{"Person", std::move(predicate), std::move(sort), limit, offset}, error);
            // A failed fetch becomes the single name "<error>", so failures compare like ordinary
            // name lists.
            if (!objects) {
                names.push_back("<error>");
                return;
            }
            for (const auto& object : *objects) names.emplace_back(object->valueForKey("name").stringView());
        });
        return names;
    }

    std::shared_ptr<PersistentStore> store_;
    Ref<ManagedObjectContext> context_;
};

using Names = std::vector<std::string>;

TEST_F(PredicateTests, PredicatesAndSortOrders) {
    const std::vector<SortDescriptor> byName{{"name", true}};
    struct Case {
        const char* what;
        Predicate predicate;
        std::vector<SortDescriptor> sort;
        Names expected;
    };
    // The "nil sorts first" case excludes Ann (41), puts Dee's nil age first, then bob (17), Cid
    // and Eve (30, tied and ordered by name), then Fay. The "two keys" case gives Cid 9, Fay 7.25,
    // then the 2.5 tie by descending name (Dee, Ann), then Eve -1. bob's nil comes last because
    // the order is descending.
    const std::vector<Case> cases{
        {"everyone, insertion order", Predicate(), {}, {"Ann", "bob", "Cid", "Dee", "Eve", "Fay"}},
        {"names by UTF-8 bytes", Predicate(), byName, {"Ann", "Cid", "Dee", "Eve", "Fay", "bob"}},
        {"descending", Predicate(), {{"name", false}}, {"bob", "Fay", "Eve", "Dee", "Cid", "Ann"}},
        {"equal", K::key("age") == 30, byName, {"Cid", "Eve"}},
        {"equal to a double", K::key("age") == 30.0, byName, {"Cid", "Eve"}},
        {"not equal includes nil", K::key("age") != 30, byName, {"Ann", "Dee", "Fay", "bob"}},
        {"equal nil", K::key("age") == Value(), byName, {"Dee"}},
        {"not equal nil", K::key("score") != Value(), byName, {"Ann", "Cid", "Dee", "Eve", "Fay"}},
        {"less", K::key("age") < 30, byName, {"bob"}},
        {"less or equal", K::key("age") <= 30, byName, {"Cid", "Eve", "bob"}},
        {"greater", K::key("age") > 30, byName, {"Ann", "Fay"}},
        {"greater or equal", K::key("age") >= 30, byName, {"Ann", "Cid", "Eve", "Fay"}},
        {"integer against a fraction", K::key("age") < 30.5, byName, {"Cid", "Eve", "bob"}},
        {"ordering with nil matches nothing", K::key("age") < Value(), byName, {}},
        {"double", K::key("score") == 2.5, byName, {"Ann", "Dee"}},
        {"boolean", K::key("active") == true, byName, {"Ann", "Cid", "Eve"}},
        {"boolean as a number", K::key("active") == 0, byName, {"Dee", "Fay", "bob"}},
        {"string", K::key("name") == "Cid", byName, {"Cid"}},
        {"string comparison is case sensitive", K::key("name") > "Z", byName, {"bob"}},
        {"and", K::key("age") >= 30 && K::key("active") == true, byName, {"Ann", "Cid", "Eve"}},
        {"or", K::key("age") < 20 || K::key("score") > 8, byName, {"Cid", "bob"}},
        {"not", !(K::key("active") == true), byName, {"Dee", "Fay", "bob"}},
        {"nested", (K::key("age") == 30 || K::key("age") == 65) && !(K::key("name") == "Eve"), byName, {"Cid", "Fay"}},
        {"in", K::key("name").in({"Eve", "Ann", "Zed"}), byName, {"Ann", "Eve"}},
        {"in with nil", K::key("age").in({17, Value()}), byName, {"Dee", "bob"}},
        {"in nothing", K::key("name").in({}), byName, {}},
        {"values are bound, never SQL", K::key("name") == "x' OR '1'='1", byName, {}},
        {"quotes in values", K::key("name").in({"\"a_name\"", "Ann"}), byName, {"Ann"}},
        {"nil sorts first", K::key("age") != 41, {{"age", true}, {"name", true}}, {"Dee", "bob", "Cid", "Eve", "Fay"}},
        {"two keys", Predicate(), {{"score", false}, {"name", false}}, {"Cid", "Fay", "Dee", "Ann", "Eve", "bob"}},
    };
    // Each mode repopulates before running every case, so the expected lists stay the same across
    // modes.
    for (Mode mode : kModes) {
        populate(mode);
        for (const Case& c : cases) EXPECT_EQ(fetch(c.predicate, c.sort), c.expected) << c.what << ", " << modeName(mode);
    }
}

TEST_F(PredicateTests, LimitAndOffset) {
    const std::vector<SortDescriptor> byName{{"name", true}};
    for (Mode mode : kModes) {
        populate(mode);
        // By name the order is Ann, Cid, Dee, Eve, Fay, bob. Limit 2 takes Ann and Cid, offset 3
        // with limit 2 takes Eve and Fay, and offset 4 alone takes Fay and bob.
        EXPECT_EQ(fetch(Predicate(), byName, nullptr, 2), (Names{"Ann", "Cid"})) << modeName(mode);
        EXPECT_EQ(fetch(Predicate(), byName, nullptr, 2, 3), (Names{"Eve", "Fay"})) << modeName(mode);
        EXPECT_EQ(fetch(Predicate(), byName, nullptr, 0, 4), (Names{"Fay", "bob"})) << modeName(mode);
        // Over 20, by descending age, the order is Fay 65, Ann 41, then Cid and Eve tied at 30.
        // Skipping one and taking two, the test expects Ann and then Cid.
        EXPECT_EQ(fetch(K::key("age") > 20, {{"age", false}}, nullptr, 2, 1), (Names{"Ann", "Cid"})) << modeName(mode);
    }
}

// Each request must fail as a whole with InvalidRequest rather than match nothing, including the
// key made to look like SQL.
TEST_F(PredicateTests, RequestsNamingUnknownKeysOrMismatchedValuesFail) {
    populate(Mode::HalfSaved);
    struct Case {
        const char* what;
        Predicate predicate;
        std::vector<SortDescriptor> sort;
    };
    const std::vector<Case> cases{
        {"unknown key", K::key("height") > 2, {}},
        {"a relationship is no attribute", K::key("friends") == 1, {}},
        {"string against an integer", K::key("age") == "30", {}},
        {"number against a string", K::key("name") == 3, {}},
        {"mismatched member of in", K::key("age").in({1, "two"}), {}},
        {"key that is SQL", K::key("name\" OR 1=1 --") == 1, {}},
        {"unknown sort key", Predicate(), {{"height", true}}},
    };
    for (const Case& c : cases) {
        Ref<Error> error;
        EXPECT_EQ(fetch(c.predicate, c.sort, &error), (Names{"<error>"})) << c.what;
        ASSERT_TRUE(error) << c.what;
        EXPECT_TRUE(error->is(StoreError::kDomain, StoreError::InvalidRequest)) << c.what << ": " << error->description();
    }
    Ref<Error> error;
    // A request naming an entity the model lacks must fail the same way.
    context_->performAndWait([&] { EXPECT_FALSE(context_->executeFetchRequest(FetchRequest{"Nobody"}, &error)); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(StoreError::kDomain, StoreError::InvalidRequest));
}

}  // namespace
}  // namespace pf
