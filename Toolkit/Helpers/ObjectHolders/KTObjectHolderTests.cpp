/*
 * Tests that holders compare and hash by the address of what they hold, whatever their kind, and
 * that an unowned holder keeps that identity after its object is destroyed. It also tests that a
 * null object is refused with the parameter assertion's message.
 */
#include "Toolkit/Helpers/ObjectHolders/KTObjectHolder.h"

#include <gtest/gtest.h>

#include "Platform/Foundation/Set.h"
#include "Toolkit/Helpers/ObjectHolders/KTStrongObjectHolder.h"
#include "Toolkit/Helpers/ObjectHolders/KTUnownedObjectHolder.h"
#include "Toolkit/Helpers/ObjectHolders/KTWeakObjectHolder.h"

namespace {

// An object type with no behavior of its own, used only for its identity.
class KTOHThing : public pf::Object {};

TEST(KTObjectHolderTest, HoldersOfOneObjectAreEqualWhateverTheirKind) {
    auto thing = pf::make<KTOHThing>();
    const pf::Ref<KTObjectHolder> holders[] = {KTObjectHolder::strongHolderOfObject(thing),
                                               KTObjectHolder::weakHolderForObject(thing),
                                               KTObjectHolder::unownedHolderForObject(thing)};
    for (const auto& a : holders) {
        for (const auto& b : holders) {
            EXPECT_TRUE(a->isEqual(*b));
            EXPECT_EQ(a->hash(), b->hash());
        }
        EXPECT_EQ(a->object(), thing);
        // A holder of a different object of the same class is never equal.
        EXPECT_FALSE(a->isEqual(*KTObjectHolder::strongHolderOfObject(pf::make<KTOHThing>())));
    }
    // The set is searched with new holder instances, one of another kind, so membership rests on
    // isEqual and hash alone.
    pf::Set set{pf::Value(KTObjectHolder::unownedHolderForObject(thing))};
    EXPECT_TRUE(set.contains(pf::Value(KTObjectHolder::unownedHolderForObject(thing))));
    EXPECT_TRUE(set.contains(pf::Value(KTObjectHolder::strongHolderOfObject(thing))));
}

TEST(KTObjectHolderTest, UnownedIdentitySurvivesTheObject) {
    auto thing = pf::make<KTOHThing>();
    auto unowned = KTObjectHolder::unownedHolderForObject(thing);
    auto weak = KTObjectHolder::weakHolderForObject(thing);
    auto strong = KTObjectHolder::strongHolderOfObject(thing);
    const pf::Set set{pf::Value(unowned)};
    // A count of 2 shows that the weak and unowned holders add no strong reference.
    EXPECT_EQ(thing.use_count(), 2);  // ours and the strong holder's

    const std::size_t hash = unowned->hash();
    thing.reset();
    EXPECT_NE(strong->object(), nullptr);
    // Once both strong references are gone, the object is destroyed.
    strong.reset();

    EXPECT_EQ(unowned->object(), nullptr);
    EXPECT_EQ(weak->weakObject(), nullptr);
    // The hash after destruction must equal the one taken before, or the set built earlier could
    // no longer find this holder.
    EXPECT_EQ(unowned->hash(), hash);
    EXPECT_TRUE(unowned->isEqual(*weak));
    EXPECT_TRUE(set.contains(pf::Value(weak)));
}

TEST(KTObjectHolderDeathTest, ObjectIsRequired) {
    // The "threadsafe" style runs the death statement in a freshly started process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(KTObjectHolder::unownedHolderForObject(nullptr), "Invalid parameter not satisfying: object");
}

}  // namespace
