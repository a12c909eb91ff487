/*
 * Tests reflected classes end to end on a small hierarchy of test classes. The hierarchy is a root
 * that codes itself through its reflection, a shape, a triangle that redeclares one of the shape's
 * keys, and classes used for failure and threading cases. The tests check that one set of
 * declarations fills both the pf::Class key list and the reflection. They check that subclass
 * reflections extend a copy of the superclass's, and that a redeclared key keeps its place but
 * takes the new default. They also check that the registry makes each reflection once across
 * threads, and remembers a missing one.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Foundation/Class.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Foundation/Object.h"
#include "Toolkit/Helpers/Reflection/KTClassReflection.h"
#include "Toolkit/Helpers/Reflection/KTReflectionBuilder.h"
#include "Toolkit/Helpers/Reflection/KTReflectionRegistry.h"

namespace {

// A minimal reflected root, standing in for the model bases of the framework core.
class ReflectedRoot : public pf::Object {
    PF_DECLARE_CLASS(ReflectedRoot)

public:
    // An empty, non-null reflection, because a subclass's makeReflection returns nullptr when its
    // superclass's gives none.
    static KTClassReflectionRef makeReflection() { return std::make_shared<const KTClassReflection>(); }
    virtual KTClassReflectionRef objectReflection() const {
        // Unlike KT_DEFINE_REFLECTED_CLASS, this asks the registry on every call rather than
        // caching in a static.
        return KTReflectionRegistry::reflectionForClass(staticClass(), &ReflectedRoot::makeReflection);
    }
    // The call is virtual, so a subclass instance is coded with its own class's reflection, not
    // the root's.
    void encodeWithCoder(pf::KeyedArchiver& coder) const override { objectReflection()->encodeObject(*this, coder); }
    bool initWithCoder(pf::KeyedUnarchiver& coder) override { return objectReflection()->decodeObject(*this, coder); }
};
PF_DEFINE_CLASS(ReflectedRoot, pf::Object, c.secureCoding();)

class ReflectedShape : public ReflectedRoot {
    KT_DECLARE_REFLECTED_CLASS(ReflectedShape)

public:
    std::string name_;
    std::int64_t sides_ = 0;
    pf::Array corners_;
};
// Declaration order becomes the reflection's key order. "corners" admits arrays from the member
// type plus numbers from `elementClasses`.
KT_DEFINE_REFLECTED_CLASS(ReflectedShape, ReflectedRoot,
                          p.property("name", &ReflectedShape::name_);
                          p.property("sides", &ReflectedShape::sides_, {.defaultValue = 4});
                          p.property("corners", &ReflectedShape::corners_,
                                     {.elementClasses = {&pf::Class::number}});)

// Redeclares an inherited key with another default and adds its own.
class ReflectedTriangle : public ReflectedShape {
    KT_DECLARE_REFLECTED_CLASS(ReflectedTriangle)

public:
    double angle_ = 0;
};
// "sides" is already in the inherited copy. Redeclaring it replaces that entry in place, at index
// 1, with default 3.
KT_DEFINE_REFLECTED_CLASS(ReflectedTriangle, ReflectedShape,
                          p.property("sides", &ReflectedTriangle::sides_, {.defaultValue = 3});
                          p.property("angle", &ReflectedTriangle::angle_);)

// A pf::Value member says nothing of its classes, and this declaration forgets to.
class UndeclaredClasses : public ReflectedRoot {
    KT_DECLARE_REFLECTED_CLASS(UndeclaredClasses)

public:
    pf::Value anything_;
};
// With no `objectClasses`, a pf::Value member yields an empty class set. The first reflection()
// call then trips the assertion in KTReflectionBuilder::reflect.
KT_DEFINE_REFLECTED_CLASS(UndeclaredClasses, ReflectedRoot, p.property("anything", &UndeclaredClasses::anything_);)

// Asked for by many threads at once before anyone else has asked.
class ConcurrentlyReflected : public ReflectedRoot {
    KT_DECLARE_REFLECTED_CLASS(ConcurrentlyReflected)

public:
    std::string label_;
};
// No other test touches this class, so its first reflection() call happens inside the threaded
// test.
KT_DEFINE_REFLECTED_CLASS(ConcurrentlyReflected, ReflectedRoot, p.property("label", &ConcurrentlyReflected::label_);)

std::vector<std::string> keysOf(const KTClassReflection& reflection) {
    std::vector<std::string> keys;
    for (const auto& property : reflection.propertyReflections()) keys.push_back(property->key());
    return keys;
}

TEST(KTReflectionTests, ClassDeclarationsMakeBothTheKeyValuePropertiesAndTheReflection) {
    const auto reflection = ReflectedShape::reflection();
    ASSERT_NE(reflection, nullptr);
    // Keys follow declaration order. The pf::Class keys match because the same declarations ran
    // against both builders.
    EXPECT_EQ(keysOf(*reflection), (std::vector<std::string>{"name", "sides", "corners"}));
    EXPECT_EQ(ReflectedShape::staticClass().propertyKeys(), keysOf(*reflection));

    const auto* corners = reflection->propertyReflectionForKey("corners");
    ASSERT_NE(corners, nullptr);
    EXPECT_TRUE(corners->objectClasses().contains(pf::Class::array()));
    EXPECT_TRUE(corners->objectClasses().contains(pf::Class::number()));
    EXPECT_EQ(reflection->propertyReflectionForKey("sides")->defaultValue(), pf::Value(4));
    EXPECT_EQ(reflection->propertyReflectionForKey("missing"), nullptr);
}

TEST(KTReflectionTests, SubclassReflectionHoldsInheritedPropertiesAndARedeclaredKeyOnce) {
    const auto reflection = ReflectedTriangle::reflection();
    ASSERT_NE(reflection, nullptr);
    EXPECT_EQ(keysOf(*reflection), (std::vector<std::string>{"name", "sides", "corners", "angle"}));
    // The entry that is coded is the one the lookup gives: the latest declaration.
    const auto* looked = reflection->propertyReflectionForKey("sides");
    // Index 1 is where the shape declared "sides". Finding the latest entry there shows the
    // redeclaration replaced it rather than appending.
    const KTPropertyReflection* coded = reflection->propertyReflections()[1].get();
    EXPECT_EQ(looked, coded);
    EXPECT_EQ(coded->defaultValue(), pf::Value(3));
    // The superclass keeps its own.
    EXPECT_EQ(ReflectedShape::reflection()->propertyReflectionForKey("sides")->defaultValue(), pf::Value(4));
}

// The triangle's keys but "sides"; its name is as long as "ReflectedTriangle", so an archive
// of it can be relabelled as a triangle whose "sides" is missing.
class MissingSidesShape : public ReflectedRoot {
    KT_DECLARE_REFLECTED_CLASS(MissingSidesShape)

public:
    std::string name_;
    double angle_ = 0;
};
KT_DEFINE_REFLECTED_CLASS(MissingSidesShape, ReflectedRoot,
                          p.property("name", &MissingSidesShape::name_);
                          p.property("angle", &MissingSidesShape::angle_);)

std::vector<std::uint8_t> relabelled(const pf::Data& archive, std::string_view from, std::string_view to) {
    // The bytes are copied into a std::string only to get find and replace.
    std::string bytes(archive.span().begin(), archive.span().end());
    // Both names are 17 characters long, so replacing one with the other leaves every other offset
    // in the archive unchanged.
    for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at)) bytes.replace(at, from.size(), to);
    return {bytes.begin(), bytes.end()};
}

TEST(KTReflectionTests, RedeclaredKeyDecodesWithTheLatestDefaultWhenItIsMissing) {
    auto shape = pf::make<MissingSidesShape>();
    shape->name_ = "wedge";
    shape->angle_ = 0.5;
    // The archive now claims to be a triangle but holds only "name" and "angle".
    const auto bytes = relabelled(pf::KeyedArchiver::archivedData(pf::Value(shape)), "MissingSidesShape",
                                  "ReflectedTriangle");
    pf::Ref<pf::Error> error;
    auto triangle = pf::KeyedUnarchiver::unarchivedObject<ReflectedTriangle>(bytes, &error);
    ASSERT_NE(triangle, nullptr) << (error ? error->description() : "");
    EXPECT_EQ(triangle->name_, "wedge");
    EXPECT_EQ(triangle->angle_, 0.5);
    // "sides" is missing, so it decodes to the redeclared default 3, not the shape's 4.
    EXPECT_EQ(triangle->sides_, 3);
    EXPECT_TRUE(triangle->corners_.empty());
}

TEST(KTReflectionDeathTests, PropertyThatAdmitsNoClassStopsTheProgramWhenItsReflectionIsMade) {
    // The threadsafe style re-runs the test binary for the death test, which matters because other
    // tests here start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The message is the one reflect() formats from the key and T::staticClass().name().
    EXPECT_DEATH(UndeclaredClasses::reflection(), "Reflected property \"anything\" of UndeclaredClasses names no classes");
}

TEST(KTReflectionTests, EachClassReflectionIsMadeOnceEvenWhenAskedFromManyThreads) {
    static std::atomic<int> made{0};
    // The registry is keyed by class name, so a name used by no other test gives a fresh entry.
    pf::Class cls("KTReflectionTestsCountedClass", nullptr);
    // A captureless lambda converts to the Maker function pointer, which is why the counter is a
    // static rather than a capture.
    const KTReflectionRegistry::Maker maker = [] {
        ++made;
        // Sleeping keeps the maker running while the other threads call in. They wait on the
        // registry's serial queue instead of making their own reflection.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return std::make_shared<const KTClassReflection>();
    };
    std::vector<std::thread> threads;
    std::vector<KTClassReflectionRef> results(8);
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] { results[i] = KTReflectionRegistry::reflectionForClass(cls, maker); });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(made.load(), 1);
    // All threads get the same shared_ptr, not merely equal reflections.
    for (const auto& result : results) EXPECT_EQ(result, results[0]);
}

TEST(KTReflectionTests, FirstLookupsFromManyThreadsAllGetTheOneReflection) {
    std::vector<KTClassReflectionRef> results(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        // Each thread goes through the static local in reflection() and then the registry. Both
        // must hand back one object.
        threads.emplace_back([&, i] { results[i] = ConcurrentlyReflected::reflection(); });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_NE(results[0], nullptr);
    EXPECT_NE(results[0]->propertyReflectionForKey("label"), nullptr);
    for (const auto& result : results) EXPECT_EQ(result, results[0]);
}

TEST(KTReflectionTests, ClassWithoutReflectionIsRememberedAsHavingNone) {
    static std::atomic<int> made{0};
    pf::Class cls("KTReflectionTestsClassWithoutReflection", nullptr);
    // A nullptr result is stored as an entry, so the second lookup finds it and does not call the
    // maker again.
    const KTReflectionRegistry::Maker maker = []() -> KTClassReflectionRef {
        ++made;
        return nullptr;
    };
    EXPECT_EQ(KTReflectionRegistry::reflectionForClass(cls, maker), nullptr);
    EXPECT_EQ(KTReflectionRegistry::reflectionForClass(cls, maker), nullptr);
    EXPECT_EQ(made.load(), 1);
}

TEST(KTReflectionTests, PropertyReflectionsAreEqualByKeyAndTransformInBothDirections) {
    // The transformer doubles going forward and halves going back: 21 → 42 when serialized, 42 →
    // 21 when deserialized.
    auto twice = std::make_shared<const KTReflectionValueTransformer>(KTReflectionValueTransformer{
        [](const pf::Value& v) { return pf::Value(v.int64Value() * 2); },
        [](const pf::Value& v) { return pf::Value(v.int64Value() / 2); }});
    const KTPropertyReflection plain("count", pf::Class::number());
    const KTPropertyReflection transformed("count", pf::Class::string(), pf::Value(1), twice);
    // Equality and hash use only the key, so differing classes, defaults and transformers do not
    // matter.
    EXPECT_EQ(plain, transformed);
    EXPECT_EQ(plain.hash(), transformed.hash());
    EXPECT_EQ(transformed.serializedValue(pf::Value(21)), pf::Value(42));
    EXPECT_EQ(transformed.deserializedValue(pf::Value(42)), pf::Value(21));
    // With no transformer, the value passes through as is.
    EXPECT_EQ(plain.serializedValue(pf::Value(21)), pf::Value(21));
}

}  // namespace
