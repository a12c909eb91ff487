/*
 * Exercises coded/managed twin pairs against an in-memory store: a book pair with plain attributes
 * and a shelf pair with a to-many relationship to books. Each test builds the model, with every
 * entity bound to its managed class, and opens a fresh context. Work on managed objects runs
 * inside performAndWait because they are bound to the context's queue. The tests cover the class
 * pair both twins report, save-and-fetch round trips, archiving a managed object as its coded
 * twin, relationships crossing over as twins, and objects of neither kind.
 */
#include <gtest/gtest.h>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Store/EntityDescription.h"
#include "Platform/Store/FetchRequest.h"
#include "Platform/Store/ManagedObjectContext.h"
#include "Platform/Store/ManagedObjectModel.h"
#include "Platform/Store/PersistentStore.h"
#include "SpecificTools/Model/AFXManagedModelObject.h"

namespace {

// Needed because TestCodedBook::classForManagedInstance returns this class's staticClass and is
// defined after it.
class TestManagedBook;

class TestCodedBook : public AFXCodedModelObject {
    KT_DECLARE_REFLECTED_CLASS(TestCodedBook)

public:
    // Declared here and defined once TestManagedBook exists.
    const pf::Class* classForManagedInstance() const override;

    std::string title_;
    std::int64_t pages_ = 0;
    std::optional<std::string> subtitle_;
    pf::URL source_;
};
// These keys are also the managed twin's keys, so each must match an attribute of the
// TestManagedBook entity built in SetUp; a nil subtitle decodes as "none".
KT_DEFINE_REFLECTED_CLASS(TestCodedBook, AFXCodedModelObject,
                          p.property("title", &TestCodedBook::title_);
                          p.property("pages", &TestCodedBook::pages_);
                          p.property("subtitle", &TestCodedBook::subtitle_, {.defaultValue = "none"});
                          p.property("source", &TestCodedBook::source_);)

class TestManagedBook : public AFXManagedModelObject {
    PF_DECLARE_CLASS(TestManagedBook)

public:
    // Only the coded class is named; classForManagedInstance falls back to objectClass(), which is
    // this class.
    const pf::Class& classForCodedInstance() const override { return TestCodedBook::staticClass(); }
};
PF_DEFINE_CLASS(TestManagedBook, AFXManagedModelObject)

const pf::Class* TestCodedBook::classForManagedInstance() const { return &TestManagedBook::staticClass(); }

class TestCodedShelf : public AFXCodedModelObject {
    KT_DECLARE_REFLECTED_CLASS(TestCodedShelf)

public:
    const pf::Class* classForManagedInstance() const override;

    std::string label_;
    // A pf::Set, so a set is what the coded shelf receives when its books are mapped from a
    // prototype.
    pf::Set books_;
};
// Declaring books as a relationship makes setup map each member to a copy or a twin instead of
// sharing it.
KT_DEFINE_REFLECTED_CLASS(TestCodedShelf, AFXCodedModelObject,
                          p.property("label", &TestCodedShelf::label_);
                          p.relationship("books", &TestCodedShelf::books_, &TestCodedBook::staticClass);)

class TestManagedShelf : public AFXManagedModelObject {
    PF_DECLARE_CLASS(TestManagedShelf)

public:
    const pf::Class& classForCodedInstance() const override { return TestCodedShelf::staticClass(); }
};
PF_DEFINE_CLASS(TestManagedShelf, AFXManagedModelObject)

const pf::Class* TestCodedShelf::classForManagedInstance() const { return &TestManagedShelf::staticClass(); }

// Neither coded nor managed, so both twin factories must return nullptr for it.
class PlainThing : public pf::Object {
    PF_DECLARE_CLASS(PlainThing)
};
PF_DEFINE_CLASS(PlainThing, pf::Object)

class AFXManagedModelObjectTests : public ::testing::Test {
protected:
    void SetUp() override {
        // The attribute keys repeat the coded reflections' keys; subtitle and source get no
        // default so they can stay nil, and books points to the book entity.
        auto model = pf::ManagedObjectModel::make(
            1, {pf::EntityDescription("TestManagedBook")
                    .attribute("title", pf::AttributeType::String, "")
                    .attribute("pages", pf::AttributeType::Integer, 0)
                    .attribute("subtitle", pf::AttributeType::String)
                    .attribute("source", pf::AttributeType::URL)
                    .objectClass(TestManagedBook::staticClass()),
                pf::EntityDescription("TestManagedShelf")
                    .attribute("label", pf::AttributeType::String, "")
                    .toMany("books", "TestManagedBook")
                    .objectClass(TestManagedShelf::staticClass())});
        // A fresh in-memory store for every test, so each fetch below sees only what that test
        // saved.
        context_ = pf::ManagedObjectContext::make(pf::PersistentStore::openInMemory(model));
        ASSERT_NE(context_, nullptr);
    }

    // Fills every reflected key, so each equality check compares all four values.
    static pf::Ref<TestCodedBook> makeBook() {
        auto book = pf::make<TestCodedBook>();
        book->title_ = "Sketch of the Analytical Engine";
        book->pages_ = 66;
        book->subtitle_ = "with notes";
        book->source_ = pf::URL::fileURLWithPath("/library/sketch.pdf");
        return book;
    }

    pf::Ref<pf::ManagedObjectContext> context_;
};

TEST_F(AFXManagedModelObjectTests, TwinsAnswerTheSamePairOfClasses) {
    context_->performAndWait([&] {
        auto managed = AFXManagedModelObject::makeInContext<TestManagedBook>(*context_);
        auto coded = pf::make<TestCodedBook>();
        EXPECT_EQ(&managed->classForCodedInstance(), &coded->classForCodedInstance());
        // The managed twin answers a reference and the coded twin a pointer, so addresses are
        // compared.
        EXPECT_EQ(&managed->classForManagedInstance(), coded->classForManagedInstance());
        EXPECT_EQ(&managed->classForCopiedInstance(), &TestCodedBook::staticClass());
        // The managed object reaches the very reflection the coded class caches.
        EXPECT_EQ(managed->objectReflection(), TestCodedBook::reflection());
    });
}

TEST_F(AFXManagedModelObjectTests, CodedObjectBecomesAStoredTwinAndComesBackEqual) {
    const auto book = makeBook();
    context_->performAndWait([&] {
        auto managed = makeManagedInstance(*book, *context_);
        ASSERT_NE(managed, nullptr);
        ASSERT_TRUE(managed->isMemberOfClass(TestManagedBook::staticClass()));
        EXPECT_EQ(managed->valueForKey("pages"), pf::Value(66));
        // Saving and then resetting drops the registered objects, so the fetch must build a new
        // instance from the store, as the inequality check on the fetched object confirms.
        ASSERT_TRUE(context_->save());
        context_->reset();

        auto fetched = context_->executeFetchRequest(pf::FetchRequest{"TestManagedBook"});
        ASSERT_TRUE(fetched);
        ASSERT_EQ(fetched->size(), 1u);
        auto stored = std::dynamic_pointer_cast<TestManagedBook>((*fetched)[0]);
        ASSERT_NE(stored, nullptr);
        EXPECT_NE(stored, managed);

        // The stored values are read back into a coded book and compared with the original under
        // every reflected key.
        auto coded = makeCodedInstance(*stored);
        ASSERT_NE(coded, nullptr);
        EXPECT_TRUE(coded->isMemberOfClass(TestCodedBook::staticClass()));
        EXPECT_TRUE(coded->isEqual(*book)) << coded->description();
        // Copying a managed object gives its coded twin too.
        auto copy = stored->copy();
        EXPECT_TRUE(copy->isMemberOfClass(TestCodedBook::staticClass()));
        EXPECT_TRUE(copy->isEqual(*book));
    });
}

TEST_F(AFXManagedModelObjectTests, ManagedObjectTravelsAsItsCodedTwin) {
    pf::Data wire;
    context_->performAndWait([&] {
        auto managed = makeManagedInstance(*makeBook(), *context_);
        managed->setValueForKey(pf::Value(), "subtitle");  // nil arrives as the default
        // Archived as it is: the archiver writes its coded twin in its place, inside
        // collections too.
        pf::Ref<pf::Error> error;
        // The archiver writes the coded twin in the managed object's place, so these bytes must
        // equal an archive of makeCodedInstance's result.
        wire = pf::KeyedArchiver::archivedData(pf::Value(managed), &error);
        ASSERT_FALSE(wire.empty()) << (error ? error->description() : "");
        EXPECT_EQ(wire, pf::KeyedArchiver::archivedData(pf::Value(makeCodedInstance(*managed))));
        // The replacement also happens inside an array, so a decode that allows only arrays and
        // TestCodedBook succeeds and yields a coded book.
        const pf::Data list = pf::KeyedArchiver::archivedData(pf::Value(pf::Array{pf::Value(managed)}), &error);
        const pf::Value decodedList = pf::KeyedUnarchiver::unarchivedValue(
            pf::ClassSet{&pf::Class::array(), &TestCodedBook::staticClass()}, list.span(), &error);
        ASSERT_TRUE(decodedList.array()) << (error ? error->description() : "");
        EXPECT_TRUE((*decodedList.array())[0].objectAs<TestCodedBook>());
    });
    // Decoded outside the context's queue, since the archive holds only a coded book.
    pf::Ref<pf::Error> error;
    auto received = pf::KeyedUnarchiver::unarchivedObject<TestCodedBook>(wire.span(), &error);
    ASSERT_NE(received, nullptr) << (error ? error->description() : "");
    EXPECT_EQ(received->title_, "Sketch of the Analytical Engine");
    EXPECT_EQ(received->pages_, 66);
    // "none" is the default on TestCodedBook's subtitle property; makeBook's subtitle never
    // reached the wire because the managed copy's subtitle was cleared first.
    EXPECT_EQ(received->subtitle_, "none");
    EXPECT_EQ(received->source_, pf::URL::fileURLWithPath("/library/sketch.pdf"));
}

// False for a value that is not a set or for any member that is not an object of exactly `cls`;
// true for an empty set.
bool allMembersOfClass(const pf::Value& related, const pf::Class& cls) {
    if (!related.set()) return false;
    for (const pf::Value& member : *related.set()) {
        if (!member.object() || !member.object()->isMemberOfClass(cls)) return false;
    }
    return true;
}

TEST_F(AFXManagedModelObjectTests, RelatedObjectsCrossOverAsTwinsOfTheirOwn) {
    auto shelf = pf::make<TestCodedShelf>();
    shelf->label_ = "Engines";
    auto second = makeBook();
    second->title_ = "Notes";
    // The titles differ, so the set keeps two distinct members.
    shelf->books_ = pf::Set{pf::Value(makeBook()), pf::Value(second)};

    context_->performAndWait([&] {
        auto managed = makeManagedInstance(*shelf, *context_);
        ASSERT_NE(managed, nullptr);
        // Each coded book was inserted as a new TestManagedBook twin in the shelf's context, so
        // the set holds two managed books.
        const pf::Value books = managed->valueForKey("books");
        ASSERT_TRUE(books.set());
        EXPECT_EQ(books.set()->size(), 2u);
        EXPECT_TRUE(allMembersOfClass(books, TestManagedBook::staticClass()));
        ASSERT_TRUE(context_->save());
        context_->reset();

        auto fetched = context_->executeFetchRequest(pf::FetchRequest{"TestManagedShelf"});
        ASSERT_TRUE(fetched);
        ASSERT_EQ(fetched->size(), 1u);
        // The fetched books are managed, and makeCodedInstance maps them to coded copies; the
        // equality check expects the set comparison to match books by value, not identity.
        auto coded = std::dynamic_pointer_cast<TestCodedShelf>(makeCodedInstance(*(*fetched)[0]));
        ASSERT_NE(coded, nullptr);
        EXPECT_TRUE(allMembersOfClass(pf::Value(coded->books_), TestCodedBook::staticClass()));
        EXPECT_TRUE(coded->isEqual(*shelf)) << coded->description();
    });

    // A coded copy holds copies of the related objects, and the shelf codes them.
    auto copy = std::dynamic_pointer_cast<TestCodedShelf>(shelf->copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isEqual(*shelf));
    // Every member of the copy is a fresh object, so the first member of each set differs.
    EXPECT_NE(copy->books_.begin()->object(), shelf->books_.begin()->object());
    pf::Ref<pf::Error> error;
    // Archiving the coded shelf also archives its books through the relationship.
    auto decoded = pf::KeyedUnarchiver::unarchivedObject<TestCodedShelf>(
        pf::KeyedArchiver::archivedData(pf::Value(shelf)).span(), &error);
    ASSERT_NE(decoded, nullptr) << (error ? error->description() : "");
    EXPECT_TRUE(decoded->isEqual(*shelf));
}

// Both factories test the object's kind before touching the context, so neither produces a twin
// for a plain object.
TEST_F(AFXManagedModelObjectTests, ObjectsOfNeitherKindHaveNoTwins) {
    auto plain = pf::make<PlainThing>();
    EXPECT_EQ(makeCodedInstance(*plain), nullptr);
    context_->performAndWait([&] { EXPECT_EQ(makeManagedInstance(*plain, *context_), nullptr); });
}

}  // namespace
