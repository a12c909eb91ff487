#include "SpecificTools/Errors/AFXErrors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Foundation/Log.h"
#include "SpecificTools/Errors/AFXLocalizedString.h"

namespace {

TEST(AFXErrorsTest, MissingObjectCarriesItsKindAndIsLogged) {
    std::vector<std::string> lines;
    std::vector<pf::LogLevel> levels;
    auto sink = pf::Log::addCallbackSink([&](const pf::LogRecord& record) {
        lines.emplace_back(record.message);
        levels.push_back(record.level);
    });
    const pf::Ref<pf::Error> error = afx_makeErrorOfMissingObjectOfKind("Quorix Bundle");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "com.quorix.default-error-domain");
    EXPECT_EQ(error->code(), -401003);
    EXPECT_EQ(error->userInfo(), (pf::Dictionary{{"object kind", "Quorix Bundle"}}));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Object Quorix Bundle is missing");
    EXPECT_EQ(levels[0], pf::LogLevel::Info);
}

TEST(AFXErrorsTest, UnknownInstallationFailureHasNoUserInfo) {
    const pf::Ref<pf::Error> error = afx_didFailToInstallVendorAppForUnknownReason();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "com.quorix.default-error-domain");
    EXPECT_EQ(error->code(), -401109);
    EXPECT_TRUE(error->userInfo().empty());
}

TEST(AFXErrorsTest, TextsWithoutATableFallBackToThemselves) {
    // The test program is not a bundle: no string table, so the text is its own value.
    EXPECT_EQ(AFXQuorixInterfaceLocalizedString("Object %@ is missing", "comment"), "Object %@ is missing");
}

}  // namespace
