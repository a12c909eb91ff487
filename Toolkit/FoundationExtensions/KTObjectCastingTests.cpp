/*
 * Tests the casting and equality helpers on a small hierarchy. KTDog and KTCat derive from
 * KTAnimal, only KTDog also implements KTBarking, and no class shown implements KTPurring. The
 * fixed description makes failure texts predictable. Death tests check both the message and that
 * it points at this test file.
 */
#include "Toolkit/FoundationExtensions/KTObjectCasting.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/Foundation/Error.h"

namespace {

class KTAnimal : public pf::Object {
    PF_DECLARE_CLASS(KTAnimal)

public:
    // Gives every animal a fixed text such as <KTDog Rex>, which the death messages match.
    std::string description() const override { return "<" + className() + " Rex>"; }
};
PF_DEFINE_CLASS(KTAnimal, pf::Object)

// An interface that names itself, and one that doesn't.
class KTBarking {
public:
    virtual ~KTBarking() = default;
    // Because it names itself, a failed cast reports exactly KTBarking; KTPurring has no such name
    // and reports its demangled type, matched loosely as .*KTPurring.
    static std::string_view protocolName() { return "KTBarking"; }
    virtual std::string bark() const = 0;
};

class KTPurring {
public:
    virtual ~KTPurring() = default;
};

class KTDog : public KTAnimal, public KTBarking {
    PF_DECLARE_CLASS(KTDog)

public:
    std::string bark() const override { return "woof"; }
};
PF_DEFINE_CLASS(KTDog, KTAnimal)

class KTCat : public KTAnimal {
    PF_DECLARE_CLASS(KTCat)
};
PF_DEFINE_CLASS(KTCat, KTAnimal)

class KTObjectCastingTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    const pf::Ref<KTAnimal> dog = pf::make<KTDog>();
    const pf::Ref<KTAnimal> cat = pf::make<KTCat>();
    // A null reference of the base type, used for the cases where null stays null.
    const pf::Ref<KTAnimal> none;
};

TEST_F(KTObjectCastingTest, CastsKeepTheObjectOrNull) {
    EXPECT_EQ(castObject<KTDog>(dog), dog);
    EXPECT_EQ(castObject<KTAnimal>(pf::Value(dog)), dog);
    EXPECT_EQ(castObject<pf::Object>(cat), cat);
    EXPECT_EQ(castObject<KTDog>(none), nullptr);
    // An empty Value is nil, so castObject returns null here instead of stopping.
    EXPECT_EQ(castObject<KTDog>(pf::Value()), nullptr);

    EXPECT_EQ(dynamicCastObject<KTDog>(dog), dog);
    EXPECT_EQ(dynamicCastObject<KTDog>(cat), nullptr);
    // A Value holding a string rather than an object gives null from the dynamic form.
    EXPECT_EQ(dynamicCastObject<KTDog>(pf::Value("not an object")), nullptr);
    EXPECT_EQ(dynamicCastObject<KTDog>(none), nullptr);
}

TEST_F(KTObjectCastingTest, ProtocolCastsFindTheInterface) {
    EXPECT_EQ(castToProtocol<KTBarking>(dog)->bark(), "woof");
    EXPECT_EQ(castToProtocol<KTBarking>(pf::Value(dog))->bark(), "woof");
    EXPECT_EQ(castToProtocol<KTBarking>(none), nullptr);
    EXPECT_EQ(dynamicCastToProtocol<KTBarking>(cat), nullptr);
    EXPECT_EQ(dynamicCastToProtocol<KTBarking>(pf::Value(dog))->bark(), "woof");
}

TEST_F(KTObjectCastingTest, ImpossibleCastsStopTheProgram) {
    EXPECT_DEATH(castObject<KTDog>(cat), "Did fail to cast <KTCat Rex> to KTDog");
    EXPECT_DEATH(castObject<KTDog>(pf::Value(42)), "Did fail to cast 42 to KTDog");
    // Value::null() is the null placeholder, not nil, so it fails the cast instead of returning
    // null.
    EXPECT_DEATH(castObject<KTDog>(pf::Value::null()), "Did fail to cast <null> to KTDog");
    EXPECT_DEATH(castToProtocol<KTBarking>(cat), "Did fail to cast <KTCat Rex> to KTBarking");
    EXPECT_DEATH(castToProtocol<KTPurring>(pf::Value(dog)), "Did fail to cast <KTDog Rex> to .*KTPurring");
    // The failure names the caller's place, not the helper's.
    EXPECT_DEATH(castObject<KTDog>(cat), "KTObjectCastingTests\\.cpp:[0-9]+");
}

TEST_F(KTObjectCastingTest, EqualityTreatsTwoNullsAsEqual) {
    // The same domain and code give errors that are equal through isEqual; a different code does
    // not.
    const pf::Ref<pf::Error> error = pf::Error::make("d", 1, "x");
    const pf::Ref<pf::Error> sameError = pf::Error::make("d", 1, "x");
    const pf::Ref<pf::Error> otherError = pf::Error::make("d", 2, "x");
    const pf::Ref<pf::Error> noError;
    struct Case {
        pf::Value a, b;
        bool equal;
    };
    const Case cases[] = {
        {pf::Value(), pf::Value(), true},       {pf::Value(), error, false},
        {error, pf::Value(), false},            {error, error, true},
        {error, sameError, true},               {error, otherError, false},
        {pf::Value::null(), pf::Value(), false}, {pf::Value("a"), pf::Value("a"), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isEqualObject(c.a, c.b), c.equal) << c.a.description() << " vs " << c.b.description();
        // The object form cannot see the placeholder: Value::null() and Value() both give null
        // objects, which count as equal, so the expected result widens to that case.
        EXPECT_EQ(isEqualObject(c.a.object(), c.b.object()), c.equal || (!c.a.object() && !c.b.object()))
            << c.a.description() << " vs " << c.b.description();
    }
    EXPECT_TRUE(isEqualObject(noError, none));
    // An error and a dog are distinct objects and not equal by isEqual, even though their static
    // types differ.
    EXPECT_FALSE(isEqualObject(error, dog));
}

TEST_F(KTObjectCastingTest, NonNullObjectReadsThePlaceholderAsNil) {
    EXPECT_TRUE(nonNullObject(pf::Value::null()).isNil());
    EXPECT_TRUE(nonNullObject(pf::Value()).isNil());
    EXPECT_EQ(nonNullObject(pf::Value(dog)), pf::Value(dog));
    // Zero is a value and not nil, so it passes through unchanged.
    EXPECT_EQ(nonNullObject(pf::Value(0)), pf::Value(0));
}

}  // namespace
