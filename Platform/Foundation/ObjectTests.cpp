/*
 * Tests for the class registry and key-value coding, using small classes declared with
 * PF_DECLARE_CLASS and given properties in PF_DEFINE_CLASS. They check registry lookup, subclass
 * relations, instance creation and property-key order; identity equality, hashing and description;
 * boxing and unboxing through setValueForKey and valueForKey, with conversion and refusal of wrong
 * types; key paths through objects and dictionaries; and that undefined or read-only keys end the
 * program.
 */
#include "Platform/Foundation/Object.h"

#include <gtest/gtest.h>

#include <optional>

#include "Platform/Foundation/Error.h"

namespace pf {
namespace {

enum class Mood : int { Calm = 1, Busy = 2 };

class KvcPerson : public Object {
    PF_DECLARE_CLASS(KvcPerson)

public:
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { changeValueForKey("title", title_, std::move(title)); }
    std::string greeting() const { return "Hello " + name_; }

    std::string name_;
    int age_ = 0;
    bool active_ = false;
    double score_ = 0;
    Mood mood_ = Mood::Calm;
    std::optional<std::string> nickname_;
    Ref<KvcPerson> buddy_;
    Dictionary extras_;

private:
    std::string title_;
};

// Registration order sets propertyKeys order: "name" comes first, and the subclass's "company"
// comes after all inherited keys.
PF_DEFINE_CLASS(KvcPerson, Object,
    c.property("name", &KvcPerson::name_);
    c.property("age", &KvcPerson::age_);
    c.property("active", &KvcPerson::active_);
    c.property("score", &KvcPerson::score_);
    c.property("mood", &KvcPerson::mood_);
    c.property("nickname", &KvcPerson::nickname_);
    c.property("buddy", &KvcPerson::buddy_);
    c.property("extras", &KvcPerson::extras_);
    c.property("title", &KvcPerson::title, &KvcPerson::setTitle);
    c.readonly("greeting", &KvcPerson::greeting);)

class KvcEmployee : public KvcPerson {
    PF_DECLARE_CLASS(KvcEmployee)

public:
    std::string company_;
};

PF_DEFINE_CLASS(KvcEmployee, KvcPerson, c.property("company", &KvcEmployee::company_);)

class KvcAbstractShape : public Object {
    PF_DECLARE_CLASS(KvcAbstractShape)

public:
    virtual double area() const = 0;
};

// No properties; its pure virtual area() makes it abstract, so makeInstance returns null.
PF_DEFINE_CLASS(KvcAbstractShape, Object)

TEST(ClassTest, RegistryFindsClassesAndTheirHierarchy) {
    const Class* person = Class::named("KvcPerson");
    ASSERT_EQ(person, &KvcPerson::staticClass());
    const Class& employee = KvcEmployee::staticClass();
    EXPECT_TRUE(employee.isSubclassOf(*person));
    EXPECT_TRUE(employee.isSubclassOf(Object::staticClass()));
    EXPECT_FALSE(person->isSubclassOf(employee));
    EXPECT_TRUE(Class::string().isSubclassOf(Object::staticClass()));
    EXPECT_EQ(Class::named("NoSuchClass"), nullptr);

    Ref<Object> made = employee.makeInstance();
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isMemberOfClass(employee));
    EXPECT_EQ(made->className(), "KvcEmployee");
    EXPECT_TRUE(KvcAbstractShape::staticClass().isAbstract());
    EXPECT_EQ(KvcAbstractShape::staticClass().makeInstance(), nullptr);

    const std::vector<std::string> keys = employee.propertyKeys();
    // Inherited keys come first, then the subclass's own.
    EXPECT_EQ(keys.front(), "name");
    EXPECT_EQ(keys.back(), "company");
}

TEST(ObjectTest, IdentityEqualityAndDescription) {
    auto a = make<KvcPerson>();
    auto b = make<KvcPerson>();
    EXPECT_TRUE(a->isEqual(*a));
    EXPECT_FALSE(a->isEqual(*b));
    EXPECT_NE(a->hash(), b->hash());
    // rfind at position 0 is a starts-with test; the "0x" comes from the platform's %p formatting.
    EXPECT_EQ(a->description().rfind("<KvcPerson: 0x", 0), 0u);
}

TEST(KeyValueCodingTest, BoxesScalarsAndUnboxesValues) {
    auto p = make<KvcEmployee>();
    struct Case {
        const char* key;
        Value in;
        Value out;
    };
    // One object runs through all cases in order, so the "Ada" set here feeds the greeting check
    // after the loop, and mood keeps its value 2 for the check after the loop.
    const Case cases[] = {
        {"name", "Ada", "Ada"},
        {"age", 42, 42},
        {"age", 41.9, 41},          // numbers convert to the member's type
        {"age", Value(), 0},        // a scalar set to nil becomes zero
        {"active", true, true},
        {"score", 2.5, 2.5},
        {"mood", 2, 2},
        {"nickname", "Countess", "Countess"},
        {"nickname", Value(), Value()},
        {"company", "Engines", "Engines"},
        {"extras", Dictionary{{"k", 1}}, Dictionary{{"k", 1}}},
        {"title", "Dr", "Dr"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(p->setValueForKey(c.in, c.key)) << c.key;
        EXPECT_EQ(p->valueForKey(c.key), c.out) << c.key;
    }
    EXPECT_EQ(p->mood_, Mood::Busy);
    EXPECT_EQ(p->valueForKey("greeting"), Value("Hello Ada"));
}

TEST(KeyValueCodingTest, RefusesValuesOfTheWrongTypeAndKeepsTheOldValue) {
    auto p = make<KvcPerson>();
    p->name_ = "Ada";
    p->age_ = 3;
    EXPECT_FALSE(p->setValueForKey(7, "name"));
    EXPECT_FALSE(p->setValueForKey("seven", "age"));
    // An Error instance is not a KvcPerson, so the buddy property refuses it.
    EXPECT_FALSE(p->setValueForKey(Error::staticClass().makeInstance(), "buddy"));
    EXPECT_EQ(p->name_, "Ada");
    EXPECT_EQ(p->age_, 3);
}

TEST(KeyValueCodingTest, FollowsKeyPathsThroughObjectsAndDictionaries) {
    auto p = make<KvcPerson>();
    auto buddy = make<KvcPerson>();
    buddy->name_ = "Grace";
    buddy->extras_ = Dictionary{{"city", Dictionary{{"name", "Arlington"}}}};
    p->buddy_ = buddy;
    EXPECT_EQ(p->valueForKeyPath("buddy.name"), Value("Grace"));
    EXPECT_EQ(p->valueForKeyPath("buddy.extras.city.name"), Value("Arlington"));
    // The walk stops at the nil buddy and returns nil rather than failing.
    EXPECT_TRUE(p->valueForKeyPath("buddy.buddy.name").isNil());
    EXPECT_TRUE(p->setValueForKeyPath(30, "buddy.age"));
    EXPECT_EQ(buddy->age_, 30);
    // The target "buddy.buddy" is nil, so setValueForKeyPath returns false.
    EXPECT_FALSE(p->setValueForKeyPath(1, "buddy.buddy.age"));  // nil on the way
}

TEST(KeyValueCodingDeathTest, UndefinedKeysAreProgrammingErrors) {
    // The threadsafe style reruns the test binary in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto p = make<KvcPerson>();
    EXPECT_DEATH(p->valueForKey("nope"), "not key value coding-compliant for the key nope");
    // "greeting" exists but has no setter, so setting it fails like an undefined key.
    EXPECT_DEATH(p->setValueForKey(1, "greeting"), "not key value coding-compliant for the key greeting");
}

}  // namespace
}  // namespace pf
