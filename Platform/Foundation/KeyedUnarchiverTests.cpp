#include "Platform/Foundation/KeyedUnarchiver.h"

#include <gtest/gtest.h>

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/Object.h"

namespace pf {
namespace {

// Notes the classes allowed at its own place, before and after decoding a nested probe.
class AllowedClassesProbe : public Object {
    PF_DECLARE_CLASS(AllowedClassesProbe)

public:
    Ref<AllowedClassesProbe> inner;
    ClassSet seenBefore, seenAfter;

    void encodeWithCoder(KeyedArchiver& coder) const override { coder.encodeObject(inner, "inner"); }
    bool initWithCoder(KeyedUnarchiver& coder) override {
        seenBefore = coder.allowedClasses();
        inner = coder.decodeObject(ClassSet{&staticClass(), &Class::string()}, "inner").objectAs<AllowedClassesProbe>();
        seenAfter = coder.allowedClasses();
        return true;
    }
};
PF_DEFINE_CLASS(AllowedClassesProbe, Object, c.secureCoding();)

TEST(KeyedUnarchiverTest, ObjectsSeeTheClassesAllowedAtTheirPlace) {
    auto outer = make<AllowedClassesProbe>();
    outer->inner = make<AllowedClassesProbe>();
    const Data bytes = KeyedArchiver::archivedData(Value(outer));
    const ClassSet rootClasses{&Class::array(), &AllowedClassesProbe::staticClass()};

    auto decoded = KeyedUnarchiver::unarchivedValue(rootClasses, bytes.span()).objectAs<AllowedClassesProbe>();
    ASSERT_TRUE(decoded && decoded->inner);
    EXPECT_EQ(decoded->seenBefore, rootClasses);
    EXPECT_EQ(decoded->seenAfter, rootClasses);
    EXPECT_EQ(decoded->inner->seenBefore, (ClassSet{&AllowedClassesProbe::staticClass(), &Class::string()}));
}

}  // namespace
}  // namespace pf
