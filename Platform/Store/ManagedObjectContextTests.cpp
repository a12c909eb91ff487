/*
 * Exercises ManagedObjectContext against PersistentStore with the peopleModel fixture: objects are
 * inserted, changed and deleted inside a context's performAndWait or perform blocks, saved, and
 * read back by a fresh context so the checks see what the store holds. Each call to the fixture's
 * open() opens another store on the same file path, which lets tests reopen a file or hold two
 * connections to it at once. The helpers build name-sorted Person fetches and reduce fetched
 * objects or relationship sets to their names, so expectations compare plain strings. The cases
 * cover attribute round trips, object IDs and their URI form, relationships, value checks,
 * observation, fetches over unsaved changes, custom object classes, queue checks and concurrent
 * saves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "Platform/Dispatch/DispatchGroup.h"
#include "Platform/Store/ManagedObjectContext.h"
#include "Platform/Store/StoreError.h"
#include "Platform/Store/Tests/StoreFixtures.h"

namespace pf {
namespace {

using test::peopleModel;

// A subclass with a typed accessor over key-value coding.
class Note : public ManagedObject {
    // Together with PF_DEFINE_CLASS below, which names ManagedObject as the base, this gives Note
    // the staticClass() that an entity's objectClass takes, so a context can make Note instances
    // for that entity.
    PF_DECLARE_CLASS(Note)

public:
    // Copies the viewed characters into an owned string, so the result does not depend on how long
    // the Value from valueForKey lives.
    std::string text() const { return std::string(valueForKey("text").stringView()); }

private:
    // Construction is private; the tests get Notes only from a context, through insertNewObject or
    // a fetch.
    Note() = default;
};

}  // namespace

PF_DEFINE_CLASS(Note, ManagedObject)

namespace {

// The default sort is ascending by name, so tests can index results by position ("Ann" at 0, "Bob"
// at 1). Pass an empty sort where only counts or sets matter.
FetchRequest people(Predicate predicate = {}, std::vector<SortDescriptor> sort = {{"name", true}}) {
    return FetchRequest{"Person", std::move(predicate), std::move(sort)};
}

// Keeps the fetch order and gives an empty vector for no objects; each object's name is read as a
// string view and copied.
std::vector<std::string> names(const std::vector<Ref<ManagedObject>>& objects) {
    std::vector<std::string> result;
    for (const auto& object : objects) result.emplace_back(object->valueForKey("name").stringView());
    return result;
}

// A to-many relationship's value is a set of object Values; collecting names into a std::set makes
// the comparison ignore member order.
std::set<std::string> memberNames(const Value& members) {
    std::set<std::string> result;
    for (const Value& member : *members.set()) result.emplace(member.object()->valueForKey("name").stringView());
    return result;
}

// Each test gets its own temporary folder, so file stores never carry rows over from another test.
class ManagedObjectContextTests : public ::testing::Test {
protected:
    // A failed open is recorded without stopping the test and yields a null store. Every call
    // returns a separate store object on the same path.
    std::shared_ptr<PersistentStore> open() {
        Ref<Error> error;
        auto store = PersistentStore::openAtPath(path_, peopleModel(), &error);
        EXPECT_TRUE(store) << (error ? error->description() : "");
        return store;
    }

    test::TemporaryFolder folder_;
    // Relies on member order: folder_ is declared first, so it already exists when path_ is built
    // from it.
    const std::string path_ = folder_.file("People.sqlite");
};

TEST_F(ManagedObjectContextTests, EveryAttributeTypeSurvivesSaveAndReopen) {
    const UUID token = UUID::random();
    // The explicit length of 5 keeps the leading zero byte, which a plain C-string constructor
    // would treat as the end.
    const Data avatar = Data::fromString(std::string("\0\x01png", 5));
    // The ID crosses the reopening as text, since the first context and its objects are gone by
    // then.
    std::string uri;
    {
        // The inner scope destroys this context and its store before the file is opened again
        // below.
        auto context = ManagedObjectContext::make(open());
        context->performAndWait([&] {
            Ref<ManagedObject> ann = context->insertNewObject("Person");
            EXPECT_TRUE(ann->objectID().isTemporary());
            EXPECT_TRUE(ann->setValueForKey("Ann", "name"));
            EXPECT_TRUE(ann->setValueForKey(41, "age"));
            EXPECT_TRUE(ann->setValueForKey(2.5, "score"));
            EXPECT_TRUE(ann->setValueForKey(false, "active"));
            // The quarter second checks that fractional seconds survive storage.
            EXPECT_TRUE(ann->setValueForKey(Date(1.0e9 + 0.25), "born"));
            EXPECT_TRUE(ann->setValueForKey(avatar, "avatar"));
            EXPECT_TRUE(ann->setValueForKey(token, "token"));
            EXPECT_TRUE(ann->setValueForKey(*URL::fromString("https://example.org/ann"), "homepage"));
            // Bob gets only a name, so after reopening his other attributes show the model's
            // defaults: age 0, active true, and no value for score or born.
            Ref<ManagedObject> bob = context->insertNewObject("Person");  // defaults only
            bob->setValueForKey("Bob", "name");
            EXPECT_TRUE(context->hasChanges());
            Ref<Error> error;
            // An ASSERT inside the block returns from the lambda only; the error text is evaluated
            // only when the save fails.
            ASSERT_TRUE(context->save(&error)) << error->description();
            EXPECT_FALSE(context->hasChanges());
            // Saving turns the temporary ID into a permanent one on the same object, so the URI
            // taken next has the permanent form that fromURIRepresentation accepts.
            EXPECT_FALSE(ann->objectID().isTemporary());
            uri = ann->objectID().uriRepresentation();
        });
    }
    auto context = ManagedObjectContext::make(open());
    context->performAndWait([&] {
        auto fetched = context->executeFetchRequest(people());
        ASSERT_TRUE(fetched);
        // Sorting by name puts Ann before Bob, which the index lookups below depend on.
        ASSERT_EQ(names(*fetched), (std::vector<std::string>{"Ann", "Bob"}));
        const Ref<ManagedObject>& ann = (*fetched)[0];
        EXPECT_EQ(ann->valueForKey("age"), Value(41));
        EXPECT_EQ(ann->valueForKey("score"), Value(2.5));
        EXPECT_EQ(ann->valueForKey("active"), Value(false));
        EXPECT_EQ(ann->valueForKey("born"), Value(Date(1.0e9 + 0.25)));
        EXPECT_EQ(ann->valueForKey("avatar"), Value(avatar));
        EXPECT_EQ(ann->valueForKey("token"), Value(token));
        EXPECT_EQ(ann->valueForKey("homepage"), Value(*URL::fromString("https://example.org/ann")));
        const Ref<ManagedObject>& bob = (*fetched)[1];
        EXPECT_EQ(bob->valueForKey("age"), Value(0));
        EXPECT_EQ(bob->valueForKey("active"), Value(true));
        EXPECT_TRUE(bob->valueForKey("score").isNil());
        EXPECT_TRUE(bob->valueForKey("born").isNil());

        // The ID kept as text before the reopening names the same object, the same instance.
        std::optional<ManagedObjectID> id = ManagedObjectID::fromURIRepresentation(uri);
        ASSERT_TRUE(id);
        EXPECT_EQ(*id, ann->objectID());
        // The lookup returns the instance the fetch already registered, not a second copy of the
        // same row.
        EXPECT_EQ(context->existingObjectWithID(*id), ann);
    });
}

TEST_F(ManagedObjectContextTests, ObjectIDsResolveInANewContextAndNeverNameAnotherObject) {
    auto store = open();
    ManagedObjectID annID, bobID;
    auto writer = ManagedObjectContext::make(store);
    writer->performAndWait([&] {
        Ref<ManagedObject> ann = writer->insertNewObject("Person");
        ann->setValueForKey("Ann", "name");
        Ref<ManagedObject> bob = writer->insertNewObject("Person");
        bob->setValueForKey("Bob", "name");
        ASSERT_TRUE(writer->save());
        annID = ann->objectID();
        bobID = bob->objectID();
        // Bob is saved first so his permanent key exists in the store before the deletion removes
        // it.
        writer->deleteObject(bob);
        ASSERT_TRUE(writer->save());
        // Keys are not reused: a new object never takes the deleted one's ID.
        Ref<ManagedObject> carl = writer->insertNewObject("Person");
        // Carl must be saved to get a permanent key that can be compared with the deleted one.
        ASSERT_TRUE(writer->save());
        EXPECT_NE(carl->objectID(), bobID);
    });
    auto reader = ManagedObjectContext::make(store);
    reader->performAndWait([&] {
        Ref<ManagedObject> ann = reader->existingObjectWithID(annID);
        ASSERT_TRUE(ann);
        EXPECT_EQ(ann->valueForKey("name"), Value("Ann"));
        Ref<Error> error;
        EXPECT_FALSE(reader->existingObjectWithID(bobID, &error));
        ASSERT_TRUE(error);
        // A missing row is reported through the error out-parameter in the store's domain, not
        // only through a null result.
        EXPECT_TRUE(error->is(StoreError::kDomain, StoreError::ObjectNotFound));

        // IDs of another store and temporary IDs of another context are not found either.
        auto otherStore = PersistentStore::openInMemory(peopleModel());
        // Same entity and primary key as Ann but another store's identifier, so a lookup must not
        // match on key alone.
        auto foreign = ManagedObjectID::makePermanent(otherStore->identifier(), "Person", annID.primaryKey());
        EXPECT_FALSE(reader->existingObjectWithID(foreign));
        // A freshly made temporary ID belongs to no context, so this lookup must fail as well.
        EXPECT_FALSE(reader->existingObjectWithID(ManagedObjectID::makeTemporary("Person")));
    });
    // Rejected forms: empty text, a bare scheme, a temporary "t" key, a zero key (keys must be
    // above zero), digits followed by other characters, an entity name the name check refuses, and
    // another scheme.
    for (const char* bad : {"", "x-qxstore://", "x-qxstore://s/Person/t3", "x-qxstore://s/Person/p0",
                            "x-qxstore://s/Person/p12x", "x-qxstore://s/Per;son/p1", "https://s/Person/p1"})
        EXPECT_FALSE(ManagedObjectID::fromURIRepresentation(bad)) << bad;
}

TEST_F(ManagedObjectContextTests, RelationshipsSurviveReopenAndLoseDeletedMembers) {
    {
        auto context = ManagedObjectContext::make(open());
        context->performAndWait([&] {
            auto make = [&](const char* name) {
                Ref<ManagedObject> person = context->insertNewObject("Person");
                person->setValueForKey(name, "name");
                return person;
            };
            Ref<ManagedObject> ann = make("Ann"), bob = make("Bob"), cid = make("Cid");
            Ref<ManagedObject> oslo = context->insertNewObject("Place");
            oslo->setValueForKey("Oslo", "city");
            // friends is a to-many relationship to Person; bob and cid are still unsaved when they
            // become members.
            EXPECT_TRUE(ann->setValueForKey(Set{Value(bob), Value(cid)}, "friends"));
            // Oslo is given twice, and after reopening visited holds one member, so repeated
            // objects collapse into one.
            EXPECT_TRUE(ann->setValueForKey(Array{Value(oslo), Value(oslo)}, "visited"));
            EXPECT_TRUE(bob->setValueForKey(Set{Value(ann)}, "friends"));
            // Members must be objects of the destination entity.
            EXPECT_FALSE(ann->setValueForKey(Set{Value(oslo)}, "friends"));
            EXPECT_FALSE(ann->setValueForKey(Set{Value("Bob")}, "friends"));
            EXPECT_FALSE(ann->setValueForKey("Bob", "friends"));
            ASSERT_TRUE(context->save());
        });
    }
    {
        auto context = ManagedObjectContext::make(open());
        context->performAndWait([&] {
            auto fetched = context->executeFetchRequest(people());
            ASSERT_TRUE(fetched);
            // Sorted by name the rows are Ann, Bob, Cid, which the index checks below assume.
            ASSERT_EQ(fetched->size(), 3u);
            const Ref<ManagedObject>& ann = (*fetched)[0];
            EXPECT_EQ(memberNames(ann->valueForKey("friends")), (std::set<std::string>{"Bob", "Cid"}));
            Value visited = ann->valueForKey("visited");
            ASSERT_EQ(visited.set()->size(), 1u);
            EXPECT_EQ((*visited.set()->begin()).object()->valueForKey("city"), Value("Oslo"));
            // Members are the context's own instances.
            const Value friends = ann->valueForKey("friends");
            // Relationship members resolve to the objects the fetch returned, compared by pointer.
            for (const Value& friendValue : *friends.set())
                EXPECT_TRUE(friendValue.object() == (*fetched)[1] || friendValue.object() == (*fetched)[2]);

            // Deleting Bob removes him from Ann's friends at once, before any save.
            context->deleteObject((*fetched)[1]);  // Bob
            EXPECT_EQ(memberNames(ann->valueForKey("friends")), (std::set<std::string>{"Cid"}));
            ASSERT_TRUE(context->save());
        });
    }
    auto context = ManagedObjectContext::make(open());
    context->performAndWait([&] {
        auto fetched = context->executeFetchRequest(people());
        ASSERT_TRUE(fetched);
        // Bob's row is gone after the save, and Ann's friend link to him is gone with it.
        ASSERT_EQ(names(*fetched), (std::vector<std::string>{"Ann", "Cid"}));
        EXPECT_EQ(memberNames((*fetched)[0]->valueForKey("friends")), (std::set<std::string>{"Cid"}));
    });
}

// Pets are held exclusively: each pet row names its keeper. Every step is saved and read
// back by a fresh context, so what is checked is what the file holds.
TEST_F(ManagedObjectContextTests, ExclusiveRelationshipsFollowEveryKindOfChange) {
    auto store = open();
    auto context = ManagedObjectContext::make(store);
    auto make = [&](const char* entity, const char* name) {
        Ref<ManagedObject> object = context->insertNewObject(entity);
        object->setValueForKey(name, "name");
        return object;
    };
    // Each call reads through a new context, so it sees only saved state. Keepers without pets are
    // skipped, so expected maps list only people who hold pets.
    auto petsByKeeper = [&] {
        std::map<std::string, std::set<std::string>> result;
        auto reader = ManagedObjectContext::make(store);
        reader->performAndWait([&] {
            const auto fetched = reader->executeFetchRequest(people());
            for (const auto& person : fetched.value()) {
                const Value pets = person->valueForKey("pets");
                if (pets.set()->empty()) continue;
                result[std::string(person->valueForKey("name").stringView())] = memberNames(pets);
            }
        });
        return result;
    };
    using Keepers = std::map<std::string, std::set<std::string>>;
    Ref<ManagedObject> ann, bob, rex, tom;
    context->performAndWait([&] {
        // New keepers with new pets, and a new keeper without any.
        ann = make("Person", "Ann"), bob = make("Person", "Bob");
        rex = make("Pet", "Rex"), tom = make("Pet", "Tom");
        ASSERT_TRUE(ann->setValueForKey(Set{Value(rex), Value(tom)}, "pets"));
        ASSERT_TRUE(context->save());
    });
    EXPECT_EQ(petsByKeeper(), (Keepers{{"Ann", {"Rex", "Tom"}}}));
    context->performAndWait([&] {
        // A saved pet moves between saved keepers; a saved keeper gets a new pet.
        ASSERT_TRUE(ann->setValueForKey(Set{Value(rex), Value(make("Pet", "Kit"))}, "pets"));
        ASSERT_TRUE(bob->setValueForKey(Set{Value(tom)}, "pets"));
        ASSERT_TRUE(context->save());
    });
    EXPECT_EQ(petsByKeeper(), (Keepers{{"Ann", {"Kit", "Rex"}}, {"Bob", {"Tom"}}}));
    context->performAndWait([&] {
        // A new keeper takes a saved pet; a deleted keeper lets go of the rest; a deleted pet
        // leaves its keeper.
        ASSERT_TRUE(make("Person", "Dan")->setValueForKey(Set{Value(rex)}, "pets"));
        context->deleteObject(ann);
        context->deleteObject(tom);
        ASSERT_TRUE(context->save());
    });
    EXPECT_EQ(petsByKeeper(), (Keepers{{"Dan", {"Rex"}}}));
    auto reader = ManagedObjectContext::make(store);
    reader->performAndWait([&] {
        auto pets = reader->executeFetchRequest(FetchRequest{"Pet", {}, {{"name", true}}});
        ASSERT_TRUE(pets);
        // Deleting a keeper does not delete its pets: Kit stays as a row with no keeper.
        EXPECT_EQ(names(*pets), (std::vector<std::string>{"Kit", "Rex"}));  // Kit stays, held by nobody
    });
}

TEST_F(ManagedObjectContextTests, ValuesThatDoNotFitAreRefusedAndChangeNothing) {
    auto context = ManagedObjectContext::make(PersistentStore::openInMemory(peopleModel()));
    context->performAndWait([&] {
        Ref<ManagedObject> ann = context->insertNewObject("Person");
        ann->setValueForKey("Ann", "name");
        struct Case {
            const char* key;
            Value value;
        };
        // Each case gives an attribute a value of the wrong kind; the refusal must leave the
        // earlier value in place.
        for (const Case& c : {Case{"name", Value(3)}, Case{"age", Value("old")}, Case{"born", Value(12)},
                              Case{"token", Value("not a uuid")}, Case{"active", Value(Data())}}) {
            const Value before = ann->valueForKey(c.key);
            EXPECT_FALSE(ann->setValueForKey(c.value, c.key)) << c.key;
            EXPECT_EQ(ann->valueForKey(c.key), before) << c.key;
        }
        // Numbers take the attribute's form: an integer attribute keeps integers.
        EXPECT_TRUE(ann->setValueForKey(7.9, "age"));
        EXPECT_EQ(ann->valueForKey("age"), Value(7));
        // A nil Value is accepted for name and clears it.
        EXPECT_TRUE(ann->setValueForKey(Value(), "name"));
        EXPECT_TRUE(ann->valueForKey("name").isNil());
    });
}

TEST_F(ManagedObjectContextTests, ObserversSeeChangesMadeHereAndSavedElsewhere) {
    auto store = open();
    auto first = ManagedObjectContext::make(store);
    auto second = ManagedObjectContext::make(store);
    Ref<ManagedObject> annInSecond;
    // Written by the observer on second's queue and read here only after the performAndWait calls
    // have returned.
    std::vector<std::pair<Value, Value>> changes;  // (old, new)
    ObservationToken token;
    ManagedObjectID annID;
    first->performAndWait([&] {
        Ref<ManagedObject> ann = first->insertNewObject("Person");
        ann->setValueForKey("Ann", "name");
        ASSERT_TRUE(first->save());
        annID = ann->objectID();
    });
    second->performAndWait([&] {
        annInSecond = second->existingObjectWithID(annID);
        ASSERT_TRUE(annInSecond);
        // The token keeps the observation alive until it is invalidated at the end, on second's
        // queue.
        token = annInSecond->addObserver("name", ObservingOptions::Old | ObservingOptions::New,
                                         [&](const Ref<Object>&, const std::string&, const KeyValueChange& change) {
                                             // Notifications are delivered on the observed
                                             // object's context queue.
                                             EXPECT_TRUE(second->queue()->isCurrent());
                                             changes.emplace_back(change.oldValue, change.newValue);
                                         });
        annInSecond->setValueForKey("Annie", "name");
        ASSERT_TRUE(second->save());
    });
    // This save through first does not notify second by itself; the change reaches annInSecond at
    // second's next fetch.
    first->performAndWait([&] {
        Ref<ManagedObject> ann = first->existingObjectWithID(annID);
        ann->setValueForKey("Anna", "name");
        ASSERT_TRUE(first->save());
    });
    second->performAndWait([&] {
        // A fetch brings the other context's save into the unchanged object.
        auto fetched = second->executeFetchRequest(people(Predicate::key("name") == "Anna"));
        ASSERT_TRUE(fetched);
        ASSERT_EQ(fetched->size(), 1u);
        EXPECT_EQ((*fetched)[0], annInSecond);
        EXPECT_EQ(annInSecond->valueForKey("name"), Value("Anna"));
    });
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0], std::make_pair(Value("Ann"), Value("Annie")));
    EXPECT_EQ(changes[1], std::make_pair(Value("Annie"), Value("Anna")));
    // The token and the object are released on second's queue, because a context's objects are
    // used only on their queue.
    second->performAndWait([&] {
        token.invalidate();
        annInSecond.reset();
    });
}

TEST_F(ManagedObjectContextTests, FetchesSeeUnsavedInsertionsChangesAndDeletions) {
    auto context = ManagedObjectContext::make(PersistentStore::openInMemory(peopleModel()));
    context->performAndWait([&] {
        for (const char* name : {"Ann", "Bob"}) context->insertNewObject("Person")->setValueForKey(name, "name");
        ASSERT_TRUE(context->save());
        auto saved = context->executeFetchRequest(people());
        ASSERT_TRUE(saved);
        Ref<ManagedObject> cid = context->insertNewObject("Person");
        cid->setValueForKey("Cid", "name");
        // Index 1 is Bob under the name sort.
        context->deleteObject((*saved)[1]);
        (*saved)[0]->setValueForKey(99, "age");
        auto fetched = context->executeFetchRequest(people());
        ASSERT_TRUE(fetched);
        ASSERT_EQ(names(*fetched), (std::vector<std::string>{"Ann", "Cid"}));
        EXPECT_EQ((*fetched)[0], (*saved)[0]);
        EXPECT_EQ((*fetched)[1], cid);
        EXPECT_EQ((*fetched)[0]->valueForKey("age"), Value(99));
        // The store still holds age 0 for Ann: the unsaved value decides.
        EXPECT_EQ(names(*context->executeFetchRequest(people(Predicate::key("age") == 99))),
                  (std::vector<std::string>{"Ann"}));
        EXPECT_EQ(names(*context->executeFetchRequest(people(Predicate::key("age") == 0))),
                  (std::vector<std::string>{"Cid"}));

        // After a reset nothing unsaved is left.
        context->reset();
        EXPECT_FALSE(context->hasChanges());
        auto again = context->executeFetchRequest(people());
        ASSERT_TRUE(again);
        // The reset drops Cid's insertion, Bob's deletion and Ann's new age, so the fetch shows
        // only the saved rows.
        EXPECT_EQ(names(*again), (std::vector<std::string>{"Ann", "Bob"}));
        EXPECT_EQ((*again)[0]->valueForKey("age"), Value(0));
    });
}

TEST_F(ManagedObjectContextTests, EntitiesMakeObjectsOfTheirClass) {
    auto model = ManagedObjectModel::make(
        1, {EntityDescription("Note").attribute("text", AttributeType::String, "empty").objectClass(Note::staticClass())});
    auto context = ManagedObjectContext::make(PersistentStore::openInMemory(model));
    context->performAndWait([&] {
        // The cast succeeds only if the context made a Note and not a plain ManagedObject.
        auto note = std::dynamic_pointer_cast<Note>(context->insertNewObject("Note"));
        ASSERT_TRUE(note);
        EXPECT_EQ(note->text(), "empty");
        note->setValueForKey("hello", "text");
        ASSERT_TRUE(context->save());
        // After the reset the context holds no registered instances, so the fetch makes a new Note
        // for the same row.
        context->reset();
        auto fetched = context->executeFetchRequest(FetchRequest{"Note"});
        ASSERT_TRUE(fetched);
        ASSERT_EQ(fetched->size(), 1u);
        auto again = std::dynamic_pointer_cast<Note>((*fetched)[0]);
        ASSERT_TRUE(again);
        EXPECT_NE(again, note);
        EXPECT_EQ(again->text(), "hello");
    });
}

TEST_F(ManagedObjectContextTests, UseOutsideTheQueueStopsTheProgram) {
#ifdef NDEBUG
    // The queue check exists only in debug builds, so release builds skip this case.
    GTEST_SKIP() << "the queue check runs in debug builds";
#else
    // The threadsafe style re-executes the binary for each death check instead of forking a
    // process that already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto context = ManagedObjectContext::make(PersistentStore::openInMemory(peopleModel()));
    // Called from the test thread, off the context's own queue, each call aborts with this
    // message.
    EXPECT_DEATH(context->insertNewObject("Person"), "used outside its queue");
    EXPECT_DEATH(context->executeFetchRequest(FetchRequest{"Person"}), "used outside its queue");
    EXPECT_DEATH(context->save(), "used outside its queue");
    // A context on the caller's own queue may be used there directly.
    auto queue = DispatchQueue::makeSerial("test.store.caller");
    queue->sync([&] {
        // The context is made on the queue that is running this block, so it may be called
        // directly without perform.
        auto local = ManagedObjectContext::make(context->store(), queue);
        local->insertNewObject("Person");
        EXPECT_TRUE(local->save());
    });
#endif
}

TEST_F(ManagedObjectContextTests, InMemoryStoresAreSeparateAndForgottenWithTheStore) {
    auto model = peopleModel();
    auto one = PersistentStore::openInMemory(model);
    auto two = PersistentStore::openInMemory(model);
    ASSERT_TRUE(one && two);
    // Two in-memory stores of one model get distinct identifiers and share no rows.
    EXPECT_NE(one->identifier(), two->identifier());
    EXPECT_TRUE(one->isInMemory());
    auto context = ManagedObjectContext::make(one);
    context->performAndWait([&] {
        context->insertNewObject("Person");
        ASSERT_TRUE(context->save());
        EXPECT_EQ(context->executeFetchRequest(people())->size(), 1u);
    });
    auto other = ManagedObjectContext::make(two);
    // The object saved into the first in-memory store is not visible through the second.
    other->performAndWait([&] { EXPECT_EQ(other->executeFetchRequest(people())->size(), 0u); });
}

// Two contexts on their own queues insert, change and save into one file store at the same
// time; every object arrives once, with its own key and its last values.
TEST_F(ManagedObjectContextTests, ContextsOnDifferentQueuesSaveToOneStoreConcurrently) {
    // 2 contexts × 20 rounds × 25 objects makes 1000 people in the end.
    constexpr int kRounds = 20;
    constexpr int kPerRound = 25;
    auto store = open();
    std::vector<Ref<ManagedObjectContext>> contexts{
        ManagedObjectContext::make(store, DispatchQueue::makeSerial("test.store.a")),
        ManagedObjectContext::make(store, DispatchQueue::makeSerial("test.store.b"))};
    std::atomic<int> failures{0};
    // Each block holds its own copy of the group pointer; failures is captured by reference and
    // stays alive because the test waits on the group.
    auto group = std::make_shared<DispatchGroup>();
    for (std::size_t c = 0; c < contexts.size(); ++c) {
        const Ref<ManagedObjectContext>& context = contexts[c];
        for (int round = 0; round < kRounds; ++round) {
            group->enter();
            context->perform([&, context, c, round, group] {
                for (int i = 0; i < kPerRound; ++i) {
                    Ref<ManagedObject> person = context->insertNewObject("Person");
                    // Names are unique per context: round 3 with i = 4 gives "c0-79" for context
                    // 0.
                    person->setValueForKey("c" + std::to_string(c) + "-" + std::to_string(round * kPerRound + i),
                                           "name");
                    // age records which context made the object, so each context can fetch back
                    // its own.
                    person->setValueForKey(static_cast<int>(c), "age");
                }
                if (!context->save()) ++failures;
                // Change what this context saved before, so updates interleave with inserts.
                auto mine = context->executeFetchRequest(
                    people(Predicate::key("age") == static_cast<int>(c), {}));
                if (!mine) ++failures;
                else
                    for (const auto& person : *mine) person->setValueForKey(round, "score");
                if (!context->save()) ++failures;
                // Leaves only after both saves, so the wait below covers every write.
                group->leave();
            });
        }
    }
    group->wait();
    EXPECT_EQ(failures.load(), 0);

    auto reader = ManagedObjectContext::make(open());
    reader->performAndWait([&] {
        auto all = reader->executeFetchRequest(people({}, {}));
        ASSERT_TRUE(all);
        ASSERT_EQ(all->size(), contexts.size() * kRounds * kPerRound);
        std::set<std::string> distinctNames;
        std::set<std::int64_t> keys;
        for (const auto& person : *all) {
            distinctNames.emplace(person->valueForKey("name").stringView());
            keys.insert(person->objectID().primaryKey());
            // The last round, 19, rewrites score on every object of its context, so each ends with
            // 19.0.
            EXPECT_EQ(person->valueForKey("score"), Value(static_cast<double>(kRounds - 1)));
        }
        // Equal counts show that no name and no primary key appears twice.
        EXPECT_EQ(distinctNames.size(), all->size());
        EXPECT_EQ(keys.size(), all->size());
    });
}

// Two connections to one file (as two processes have) save at the same time: the write-ahead
// log and the busy time-out let both through, and each sees the other's objects.
TEST_F(ManagedObjectContextTests, TwoStoresOnOneFileSaveConcurrently) {
    constexpr int kSaves = 10;
    constexpr int kPerSave = 20;
    std::vector<Ref<ManagedObjectContext>> contexts{ManagedObjectContext::make(open()),
                                                    ManagedObjectContext::make(open())};
    std::atomic<int> failures{0};
    auto group = std::make_shared<DispatchGroup>();
    for (std::size_t c = 0; c < contexts.size(); ++c) {
        for (int save = 0; save < kSaves; ++save) {
            group->enter();
            // The init-capture copies the context reference into the block, which runs later on
            // that context's queue.
            contexts[c]->perform([&, context = contexts[c], c, group] {
                for (int i = 0; i < kPerSave; ++i) context->insertNewObject("Person")->setValueForKey(static_cast<int>(c), "age");
                if (!context->save()) ++failures;
                group->leave();
            });
        }
    }
    group->wait();
    EXPECT_EQ(failures.load(), 0);
    // Both stores come from the same file, so they report the same identifier.
    EXPECT_EQ(contexts[0]->store()->identifier(), contexts[1]->store()->identifier());
    for (const auto& context : contexts) {
        context->performAndWait([&] {
            // Context 0 counts the objects of context 1 (age 1) and the reverse, expecting 10 × 20
            // = 200 rows written through the other connection.
            auto other = context->executeFetchRequest(people(Predicate::key("age") == (context == contexts[0] ? 1 : 0), {}));
            ASSERT_TRUE(other);
            EXPECT_EQ(other->size(), static_cast<std::size_t>(kSaves * kPerSave));
        });
    }
}

}  // namespace
}  // namespace pf
