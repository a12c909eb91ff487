#include "SpecificTools/AFXUserDefaults.h"

#include <gtest/gtest.h>

#include "Platform/Foundation/Error.h"
#include "Platform/System/Tests/Sandbox.h"

namespace {

class AFXUserDefaultsTest : public pf::test::SandboxedTest {
protected:
    pf::Ref<pf::UserDefaults> shared = pf::UserDefaults::withSuiteName(AFXDesktopClientBundleIdentifier);
};

TEST_F(AFXUserDefaultsTest, OtherProgramsUseTheDesktopClientsSuite) {
    auto defaults = afx_standardUserDefaults();
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->domainName(), "com.quorix.DesktopClient");
    EXPECT_EQ(afx_standardUserDefaults(), defaults);
    ASSERT_TRUE(defaults->setObject("written", "SharedKey"));
    EXPECT_EQ(shared->stringForKey("SharedKey"), "written");
}

TEST_F(AFXUserDefaultsTest, ScopedKeysUseAFixedHashOfTheIDsBytes) {
    // Pinned: every process and every build must find the same key in the shared file.
    EXPECT_EQ(afx_scopedKey(pf::Value("environment-1"), "LastRefresh"), "7872521770441978220-LastRefresh");
    EXPECT_EQ(afx_scopedKey(pf::Value(""), "k"), "14695981039346656037-k");
    EXPECT_EQ(afx_scopedKey(pf::Value(std::int64_t{42}), "k"), "571532774284038691-k");  // by its text
    EXPECT_EQ(afx_scopedKey(pf::Value(pf::Data::fromString("environment-1")), "LastRefresh"),
              "7872521770441978220-LastRefresh");
}

// Two environments share the defaults file; each scoped dictionary holds its own keys only.
// The scope is a prefix: the keys of an ID whose hash prints as this ID's digits with one
// more in front (17872521770441978220 against 7872521770441978220) contain this ID's scope
// and must stay out, as must keys that merely mention it further in.
TEST_F(AFXUserDefaultsTest, TheScopedDictionaryHoldsTheKeysBeginningWithTheScope) {
    const pf::Value mine("environment-1"), other("environment-2");
    const std::string myScope = afx_scopedKey(mine, "");
    ASSERT_EQ(myScope, "7872521770441978220-");
    const std::string longerHashScope = "1" + myScope;
    ASSERT_TRUE(shared->setValues(pf::Dictionary{
        {afx_scopedKey(mine, "A"), 1},
        {afx_scopedKey(mine, "B"), "two"},
        {afx_scopedKey(other, "A"), 3},
        {longerHashScope + "A", 4},
        {longerHashScope + "LastRefresh", 5},
        {"Note-" + afx_scopedKey(mine, "C"), 6},
        {"Unscoped", 7},
    }));
    const pf::Dictionary scoped = afx_scopedDictionary(*shared, mine);
    EXPECT_EQ(scoped,
              (pf::Dictionary{{afx_scopedKey(mine, "A"), 1}, {afx_scopedKey(mine, "B"), "two"}}));
    EXPECT_EQ(afx_scopedDictionary(*shared, other),
              (pf::Dictionary{{afx_scopedKey(other, "A"), 3}}));
    EXPECT_TRUE(afx_scopedDictionary(*shared, pf::Value("nobody")).empty());
}

TEST_F(AFXUserDefaultsTest, DebugSwitchValues) {
    const std::pair<pf::Value, bool> cases[] = {
        {pf::Value(true), true},   {pf::Value(1), true},       {pf::Value(0), false},     {pf::Value("1"), true},
        {pf::Value("YES"), true},  {pf::Value("True"), true},  {pf::Value("no"), false},  {pf::Value("y"), false},
        {pf::Value(" yes"), false}, {pf::Value(), false},      {pf::Value(pf::Array{}), false},
    };
    for (const auto& [value, on] : cases) EXPECT_EQ(afx_isDebugSwitchValueOn(value), on) << value.description();
}

// The only test that asks afx_isDebugEnabled(): its first answer lasts for the process.
TEST_F(AFXUserDefaultsTest, EnableDebugIsReadOnceShowDebugMenuOnEveryUse) {
    ASSERT_TRUE(shared->setObject("yes", AFXUserDefaultsEnableDebugKey));
    EXPECT_TRUE(afx_isDebugEnabled());
    ASSERT_TRUE(shared->setObject(false, AFXUserDefaultsEnableDebugKey));
    EXPECT_TRUE(afx_isDebugEnabled());

    EXPECT_FALSE(afx_showDebugMenu());
    ASSERT_TRUE(shared->setObject(true, AFXUserDefaultsShowDebugMenuKey));
    EXPECT_TRUE(afx_showDebugMenu());
    ASSERT_TRUE(shared->removeObjectForKey(AFXUserDefaultsShowDebugMenuKey));
    EXPECT_FALSE(afx_showDebugMenu());
}

}  // namespace
