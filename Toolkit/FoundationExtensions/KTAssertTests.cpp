/*
 * Checks that the assertion macros do nothing when their condition holds, and that a failure stops
 * the process with the expected text.
 */
#include "Toolkit/FoundationExtensions/KTAssert.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class KTAssertDeathTest : public ::testing::Test {
protected:
    // The threadsafe style re-runs the test binary for each EXPECT_DEATH, instead of only forking
    // the current process.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(KTAssertDeathTest, PassingChecksDoNothing) {
    const int* pointer = nullptr;
    KT_PARAMETER_ASSERT(pointer == nullptr);
    KT_PARAMETER_ASSERT_TEXT(pointer == nullptr, "nil == pointer");
    KT_ASSERT(1 + 1 == 2, "arithmetic failed: %d", 2);
}

TEST_F(KTAssertDeathTest, FailuresStopWithTheFrameworkTexts) {
    const std::string serviceID;
    EXPECT_DEATH(KT_PARAMETER_ASSERT(!serviceID.empty()), "Invalid parameter not satisfying: !serviceID\\.empty\\(\\)");
    // The trailing newline shows that the given text, not the C++ condition, ends the message.
    EXPECT_DEATH(KT_PARAMETER_ASSERT_TEXT(!serviceID.empty(), "serviceID"), "Invalid parameter not satisfying: serviceID\n");
    EXPECT_DEATH(KT_ABSTRACT_METHOD(), "This implementation belongs to abstract method\\. We should not get here");
    // The expected output includes the file and a line number, so the fatal report names where the
    // macro was used.
    EXPECT_DEATH(KT_NOT_REACHED(), "KTAssertTests\\.cpp:[0-9]+ .*: We should not get here");
    EXPECT_DEATH(KT_ASSERT(serviceID.size() == 3, "Unknown (type = %d, subtype = %d)", 7, -2),
                 "Unknown \\(type = 7, subtype = -2\\)");
}

}  // namespace
