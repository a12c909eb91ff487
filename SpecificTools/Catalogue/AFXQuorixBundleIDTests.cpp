/*
 * Checks AFXQuorixBundleID parsing against a table of identifiers, and checks its coding round
 * trip. The first test runs each case through both the free function and the factory and requires
 * them to agree. The second test archives a derived identifier and decodes it back. It then alters
 * the identifier inside the archive and expects decoding to fail with an error.
 */
#include <gtest/gtest.h>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "SpecificTools/Catalogue/AFXQuorixBundleID.h"

namespace {

TEST(AFXQuorixBundleIDTests, RecognisesStoreBundleIdentifiers) {
    struct Case {
        const char* bundleID;
        bool recognised;
        AFXQuorixBundleIDKind kind;
        std::optional<std::string> base;
    };
    using enum AFXQuorixBundleIDKind;
    // Each row gives the expected kind and base; for rejected rows the kind is a placeholder that
    // is never checked.
    const Case cases[] = {
        {"com.vendor.app-quorix", true, Base, "com.vendor.app-quorix"},
        {"com.vendor.app-QUORIX", true, Base, "com.vendor.app-QUORIX"},
        {"com.vendor.app", false, Base, std::nullopt},
        {"com.vendor.quorix", false, Base, std::nullopt},
        {"", false, Base, std::nullopt},
        {"com.quorix.teaser.com-vendor-app-quorix", true, Teaser, std::nullopt},
        {"ABCDE12345.com.vendor.app-quorix.agent", true, Derived, "com.vendor.app-quorix"},
        {"com.vendor.app-quorix.helper", true, Derived, "com.vendor.app-quorix"},
        // A prefix that is no ten-character team identifier stays.
        {"ABC.com.vendor.app-quorix.agent", true, Derived, "ABC.com.vendor.app-quorix"},
        // The last mark counts.
        {"com.a-quorix.b-quorix.c", true, Derived, "com.a-quorix.b-quorix"},
        // The teaser prefix is case-sensitive.
        {"COM.quorix.teaser.x-quorix", true, Base, "COM.quorix.teaser.x-quorix"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundleID);
        // Sentinel values: a rejected identifier must leave the outputs untouched.
        std::optional<std::string> base = "untouched";
        AFXQuorixBundleIDKind kind = static_cast<AFXQuorixBundleIDKind>(99);
        EXPECT_EQ(AFXExtractQuorixBundleID(c.bundleID, &base, &kind), c.recognised);
        auto identifier = AFXQuorixBundleID::makeWithBundleID(c.bundleID);
        // For rejected rows only the base sentinel and the null factory result are checked.
        if (!c.recognised) {
            EXPECT_EQ(base, "untouched");
            EXPECT_EQ(identifier, nullptr);
            continue;
        }
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(base, c.base);
        ASSERT_NE(identifier, nullptr);
        EXPECT_EQ(identifier->kind(), c.kind);
        EXPECT_EQ(identifier->baseBundleID(), c.base);
        // The derived and teaser accessors return a value exactly for their own kind.
        EXPECT_EQ(identifier->derivedBundleID().has_value(), c.kind == Derived);
        EXPECT_EQ(identifier->teaserBundleID().has_value(), c.kind == Teaser);
    }
}

TEST(AFXQuorixBundleIDTests, TravelsAsItsIdentifierAndRefusesOthers) {
    auto identifier = AFXQuorixBundleID::makeWithBundleID("ABCDE12345.com.vendor.app-quorix.agent");
    pf::Ref<pf::Error> error;
    auto decoded = pf::KeyedUnarchiver::unarchivedObject<AFXQuorixBundleID>(
        pf::KeyedArchiver::archivedData(pf::Value(identifier)).span(), &error);
    ASSERT_NE(decoded, nullptr) << (error ? error->description() : "");
    EXPECT_TRUE(decoded->isEqual(*identifier));
    EXPECT_EQ(decoded->hash(), identifier->hash());
    EXPECT_EQ(decoded->kind(), AFXQuorixBundleIDKind::Derived);
    EXPECT_EQ(decoded->baseBundleID(), "com.vendor.app-quorix");

    // The same archive with an identifier of the same length that is no store identifier.
    pf::Data bytes = pf::KeyedArchiver::archivedData(pf::Value(identifier));
    std::string text(bytes.span().begin(), bytes.span().end());
    // Both strings have ten characters, so only those characters change; "app-plain!" no longer
    // contains the mark.
    const std::string from = "app-quorix", to = "app-plain!";
    text.replace(text.find(from), from.size(), to);
    std::vector<std::uint8_t> forged(text.begin(), text.end());
    error = nullptr;
    // Decoding rejects the altered identifier through initWithCoder, so the result is null and an
    // error is reported.
    EXPECT_EQ(pf::KeyedUnarchiver::unarchivedObject<AFXQuorixBundleID>(forged, &error), nullptr);
    EXPECT_NE(error, nullptr);
}

}  // namespace
