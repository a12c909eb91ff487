// How the catalogues' messages are coded: the defaults a receiver uses for keys a sender left
// out, and fields coded in another form than their in-memory one.
#include <gtest/gtest.h>

#include <algorithm>

#include "AppsManagement/AFXInstallAbsentTeaserAppsRequest.h"
#include "AppsManagement/AFXInstallTeaserAppWithIDRequest.h"
#include "AppsManagement/AFXInstallVendorAppInsteadOfInstanceRequest.h"
#include "AppsManagement/AFXInstallVendorAppRequest.h"
#include "AppsManagement/AFXPlaceVendorAppInstanceRequest.h"
#include "AppsManagement/AFXPrepareToReplaceTeaserAppInstanceRequest.h"
#include "AppsManagement/AFXSearchAppsWithStringRequest.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Recommendations/AFXRecommendedApp.h"
#include "SystemManagement/AFXFetchCustomerWithIDRequest.h"
#include "UIManagement/AFXPresentUserNotificationRequest.h"

namespace {

// Messages that code nothing, each named like a catalogue class with "TST" for "AFX": an
// archive of one, relabelled, is that class's archive with every key left out.
#define QX_EMPTY_TWIN(Name)                              \
    class TST##Name : public AFXBaseMutableModelObject { \
        KT_DECLARE_REFLECTED_CLASS(TST##Name)            \
    };                                                   \
    KT_DEFINE_REFLECTED_CLASS(TST##Name, AFXBaseMutableModelObject)
// Each twin codes no keys, and its name differs from the target's only in the three-letter prefix,
// so relabelling swaps one whole name for another of the same length and leaves the rest of the
// archive untouched.
QX_EMPTY_TWIN(InstallTeaserAppWithIDRequest)
QX_EMPTY_TWIN(InstallAbsentTeaserAppsRequest)
QX_EMPTY_TWIN(InstallVendorAppRequest)
QX_EMPTY_TWIN(InstallVendorAppInsteadOfInstanceRequest)
QX_EMPTY_TWIN(PrepareToReplaceTeaserAppInstanceRequest)
QX_EMPTY_TWIN(PlaceVendorAppInstanceRequest)
QX_EMPTY_TWIN(SearchAppsWithStringRequest)
QX_EMPTY_TWIN(PresentUserNotificationRequest)
QX_EMPTY_TWIN(RecommendedApp)

template <class Target, class EmptyTwin>
pf::Ref<Target> decodedWithoutKeys() {
    // A fresh twin is archived, so the bytes carry its class name but no value for any of the
    // target's fields.
    const pf::Data archive = pf::KeyedArchiver::archivedData(pf::Value(pf::make<EmptyTwin>()));
    std::string bytes(archive.span().begin(), archive.span().end());
    const std::string from = EmptyTwin::staticClass().name();
    const std::string to = Target::staticClass().name();
    // Every occurrence of the name is replaced, since it may appear more than once; the search
    // resumes where the new name was just written, which no longer matches because the prefixes
    // differ.
    for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at))
        bytes.replace(at, from.size(), to);
    pf::Ref<pf::Error> error;
    auto decoded = pf::KeyedUnarchiver::unarchivedObject<Target>(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), &error);
    // A failed decode is reported with the unarchiver's error text, or with nothing after the
    // colon when no error was set.
    EXPECT_TRUE(decoded) << to << ": " << (error ? error->description() : "");
    return decoded;
}

// Each case decodes an archive that lacks every key and renders the field as text, so fields of
// different types fit one table; a bool that defaults to true prints "1" through std::to_string,
// and an integer option that defaults to zero prints "0".
TEST(AFXManagementMessageCodingTest, KeysASenderLeftOutReadAsTheirDefaults) {
    struct Case {
        const char* what;
        // Built lazily so that each decode runs inside the loop, where a failure is reported
        // together with its case label.
        std::function<std::string()> decode;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"teaser installation options",
         [] {
             return std::to_string(decodedWithoutKeys<AFXInstallTeaserAppWithIDRequest,
                                                      TSTInstallTeaserAppWithIDRequest>()
                                       ->options);
         },
         "0"},
        {"absent teasers options",
         [] {
             return std::to_string(decodedWithoutKeys<AFXInstallAbsentTeaserAppsRequest,
                                                      TSTInstallAbsentTeaserAppsRequest>()
                                       ->options);
         },
         "0"},
        {"vendor installation launches",
         [] {
             return std::to_string(
                 decodedWithoutKeys<AFXInstallVendorAppRequest, TSTInstallVendorAppRequest>()
                     ->shouldLaunch);
         },
         "1"},
        {"replacing a teaser that quits",
         [] {
             return std::to_string(decodedWithoutKeys<AFXInstallVendorAppInsteadOfInstanceRequest,
                                                      TSTInstallVendorAppInsteadOfInstanceRequest>()
                                       ->shouldReplaceIfTeaserWillQuit);
         },
         "1"},
        {"replacement launches",
         [] {
             return std::to_string(decodedWithoutKeys<AFXPrepareToReplaceTeaserAppInstanceRequest,
                                                      TSTPrepareToReplaceTeaserAppInstanceRequest>()
                                       ->shouldLaunch);
         },
         "1"},
        {"placed instance launches",
         [] {
             return std::to_string(decodedWithoutKeys<AFXPlaceVendorAppInstanceRequest,
                                                      TSTPlaceVendorAppInstanceRequest>()
                                       ->shouldLaunch);
         },
         "1"},
        {"search ignores apps without instance",
         [] {
             const auto search = decodedWithoutKeys<AFXSearchAppsWithStringRequest,
                                                    TSTSearchAppsWithStringRequest>();
             // Two defaults are checked in one case, joined by a space: ignoring apps without an
             // instance (true) and a zero limit give "1 0".
             return std::to_string(search->ignoreAppsWithoutInstance) + " " +
                    std::to_string(search->limitCount);
         },
         "1 0"},
        {"notification kind",
         [] {
             return std::to_string(decodedWithoutKeys<AFXPresentUserNotificationRequest,
                                                      TSTPresentUserNotificationRequest>()
                                       ->kind);
         },
         "0"},
        {"recommendations algorithm",
         [] {
             // The algorithm is read back as a string, so it is compared directly without
             // std::to_string.
             return decodedWithoutKeys<AFXRecommendedApp, TSTRecommendedApp>()
                 ->recommendationsAlgorithm();
         },
         "default"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.decode(), c.expected) << c.what;
}

TEST(AFXManagementMessageCodingTest,
     ANotificationKindTravelsByNameAndAnUnnamedKindReadsAsTheDefault) {
    // Each tuple holds the kind to send, the name expected in the archive bytes and the kind
    // expected after decoding; kind 7 has no name, so it should read back as the default 0, like
    // kind 0, which travels as "default".
    for (const auto& [kind, name, decodedKind] :
         {std::tuple<std::uint64_t, std::string, std::uint64_t>{1, "no-internet", 1},
          {0, "default", 0},
          {7, "", 0}}) {
        auto request = pf::make<AFXPresentUserNotificationRequest>();
        request->kind = kind;
        const pf::Data archive = pf::KeyedArchiver::archivedData(pf::Value(request));
        const std::string bytes(archive.span().begin(), archive.span().end());
        // An empty name is not searched for, because an empty string is found in any archive.
        if (!name.empty()) {
            EXPECT_NE(bytes.find(name), std::string::npos) << kind;
        }
        // Decoding uses the unchanged archive, so this checks the round trip and not the byte
        // search.
        const auto decoded =
            pf::KeyedUnarchiver::unarchivedObject<AFXPresentUserNotificationRequest>(
                archive.span());
        // ASSERT ends the test here, because decoded is dereferenced on the next line.
        ASSERT_TRUE(decoded) << kind;
        EXPECT_EQ(decoded->kind, decodedKind) << kind;
    }
}

TEST(AFXManagementMessageCodingTest,
     AFetchCustomerWithIDRequestCodesOnlyItsTwoFieldsBesideTheBaseOnes) {
    std::vector<std::string> keys;
    // The keys come in reflection order, so the filtered list below keeps the order in which the
    // request codes its own fields.
    for (const auto& property : AFXFetchCustomerWithIDRequest::reflection()->propertyReflections())
        keys.push_back(property->key());
    std::vector<std::string> baseKeys;
    for (const auto& property : AFXSystemManagementRequest::reflection()->propertyReflections())
        baseKeys.push_back(property->key());
    std::vector<std::string> own;
    // A key counts as the request's own only if the base request's reflection does not list it.
    std::copy_if(keys.begin(), keys.end(), std::back_inserter(own), [&](const std::string& key) {
        return std::find(baseKeys.begin(), baseKeys.end(), key) == baseKeys.end();
    });
    // The comparison checks both the names and the order of the two own keys.
    EXPECT_EQ(own, (std::vector<std::string>{"customerID", "isUpdated"}));
    // With exactly two own keys, a total of the base count plus two shows that no base key is
    // dropped, provided the reflected keys are distinct.
    EXPECT_EQ(keys.size(), baseKeys.size() + 2);
}

}  // namespace
