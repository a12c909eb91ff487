/*
 * Checks the customer model offline: equality, hashing, defaults and archive forms, state texts,
 * sealing, auto-sign-in URLs and query encoding. It then signs in against a development store from
 * the test services. The sign-in tests share one environment, fetched once per suite. Each
 * asynchronous callback is turned into a blocking result through a promise.
 */
#include <future>
#include <optional>

#include <gtest/gtest.h>

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/System/Tests/Sandbox.h"
#include "SpecificTools/Customer/AFCustomerAuthByAccessToken.h"
#include "SpecificTools/Customer/AFCustomerAuthByPassword.h"
#include "SpecificTools/Customer/AFXCustomer.h"
#include "SpecificTools/Customer/AFXCustomerCredentials.h"
#include "SpecificTools/Customer/AFXCustomerIdentity.h"
#include "SpecificTools/Customer/AFXCustomerSecureSerialization.h"
#include "SpecificTools/Environment/AFXEndpointsManifestFetching.h"
#include "SpecificTools/Environment/Tests/HashEqualityTable.h"
#include "SpecificTools/Environment/Tests/ServicesStore.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "Toolkit/Helpers/SystemInfo/KTSystemInfo.h"

namespace {

constexpr const char* kTester = "tester@quorix.test";
// The seeded account's secrets for the live sign-in tests. Their "&", "=", "+", "/" and spaces
// would break a form body that was not percent-encoded.
constexpr const char* kTesterPassword = "correct horse & battery=staple+1";
constexpr const char* kTesterAccessToken = "at-7Hq&x=1+y/z";

// An environment known by its manifest URL. Its defaults value and description are built from that
// URL, as the ID test below checks.
pf::Ref<AFXEnvironmentID> stagingID() {
    return AFXEnvironmentID::environmentIDWithManifestURL(*pf::URL::fromString("https://staging.example/endpoints.json"));
}

// Grace period by default, no start-notification date and payment info set, so both presence and
// absence of optional fields can be checked.
pf::Ref<AFXCustomer> sampleCustomer(std::uint64_t state = AFXCustomerSubscriptionStateGracePeriod) {
    return AFXCustomer::make({AFXCustomerID::make(kTester, stagingID()), "1001", "token-1", state,
                              pf::Date(1924992000), std::nullopt, pf::Date(1925000000), true,
                              AFXMachineInfo::makeWithHardwareUUID("UUID", "aa:bb:cc:dd:ee:ff")});
}

template <class T>
pf::Ref<T> roundTrip(const pf::Ref<T>& object) {
    const pf::Data bytes = pf::KeyedArchiver::archivedData(pf::Value(object));
    return pf::KeyedUnarchiver::unarchivedObject<T>(bytes.span());
}

TEST(AFXCustomerModelTest, IdentifiersCompareAndDescribeThemselves) {
    auto id = AFXCustomerID::make(kTester, stagingID());
    EXPECT_TRUE(id->isEqual(*AFXCustomerID::make(kTester, stagingID())));
    // The same account in the default environment is a different ID.
    EXPECT_FALSE(id->isEqual(*AFXCustomerID::make(kTester, AFXEnvironmentID::defaultEnvironmentID())));
    EXPECT_EQ(id->hash(), AFXCustomerID::make(kTester, stagingID())->hash());
    EXPECT_EQ(id->userDefaultsKey(), "tester@quorix.test - https://staging.example/endpoints.json");
    EXPECT_EQ(id->description(), "Customer tester@quorix.test at Manifest URL https://staging.example/endpoints.json");
    // The defaults form carries the environment's defaults value, from which an equal ID is
    // rebuilt.
    EXPECT_TRUE(AFXCustomerID::makeWithUserDefaultsValue(id->userDefaultsValue())->isEqual(*id));
    // Without "environment" the defaults form cannot be read back.
    EXPECT_FALSE(AFXCustomerID::makeWithUserDefaultsValue(pf::Dictionary{{"accountName", "a"}}));
    EXPECT_TRUE(roundTrip(id)->isEqual(*id));
}

// Equal values must hash alike, whichever fields their equality leaves out (a customer is
// its ID; the rest of its fields do not count).
TEST(AFXCustomerModelTest, EqualValuesHashAlike) {
    // Same account, but another backend ID, token, dates, payment flag and machine, so only the ID
    // matches sampleCustomer.
    auto otherCustomer = [](std::string backendID, std::uint64_t state,
                            const pf::Ref<AFXEnvironmentID>& environment) {
        return AFXCustomer::make(
            {AFXCustomerID::make(kTester, environment), std::move(backendID), "token-2", state,
             std::nullopt, std::nullopt, std::nullopt, false,
             AFXMachineInfo::makeWithHardwareUUID("other", "00:11:22:33:44:55")});
    };
    const pf::Ref<AFXCustomer> customer = sampleCustomer();
    // Entries that share a number are meant to be equal and to hash alike; entries with different
    // numbers are meant to be unequal.
    afx::test::expectHashAgreesWithEquality({
        {"customer ID", 1, AFXCustomerID::make(kTester, stagingID())},
        {"same customer ID", 1, AFXCustomerID::make(kTester, stagingID())},
        {"customer ID from its defaults form", 1,
         AFXCustomerID::makeWithUserDefaultsValue(
             AFXCustomerID::make(kTester, stagingID())->userDefaultsValue())},
        {"customer ID of the default environment", 2,
         AFXCustomerID::make(kTester, AFXEnvironmentID::defaultEnvironmentID())},
        {"customer ID of another account", 3, AFXCustomerID::make("ann@quorix.test", stagingID())},
        {"customer", 4, customer},
        {"decoded customer", 4, roundTrip(customer)},
        {"same customer, other fields", 4,
         otherCustomer("2002", AFXCustomerSubscriptionStatePaid, stagingID())},
        {"customer of the default environment", 5,
         otherCustomer("1001", AFXCustomerSubscriptionStateGracePeriod,
                       AFXEnvironmentID::defaultEnvironmentID())},
        {"credentials", 6,
         AFXCustomerCredentials::make(AFXCustomerID::make(kTester, stagingID()), "token-1")},
        {"same credentials", 6,
         AFXCustomerCredentials::make(AFXCustomerID::make(kTester, stagingID()), "token-1")},
        {"credentials of another token", 7,
         AFXCustomerCredentials::make(AFXCustomerID::make(kTester, stagingID()), "token-2")},
        {"identity", 8,
         AFXCustomerIdentity::make(AFXCustomerID::make(kTester, stagingID()), "Tess")},
        {"same identity", 8,
         AFXCustomerIdentity::make(AFXCustomerID::make(kTester, stagingID()), "Tess")},
        {"identity with a picture", 9,
         AFXCustomerIdentity::make(AFXCustomerID::make(kTester, stagingID()), "Tess",
                                   pf::Data::fromString("png"))},
        {"machine", 10, AFXMachineInfo::makeWithHardwareUUID("UUID", "aa:bb:cc:dd:ee:ff")},
        {"same machine", 10, AFXMachineInfo::makeWithHardwareUUID("UUID", "aa:bb:cc:dd:ee:ff")},
        {"machine with the parts swapped", 11,
         AFXMachineInfo::makeWithHardwareUUID("aa:bb:cc:dd:ee:ff", "UUID")},
    });
}

TEST(AFXCustomerModelTest, StateTextsDifferBetweenStorageAndTheWeb) {
    struct Case {
        std::uint64_t state;
        std::optional<std::string> stored, web;
    } cases[] = {
        {0, "undefined", std::nullopt}, {1, "trial", "trial"}, {2, "paid", "paid"}, {3, "grace_period", "grace"},
        {4, std::nullopt, std::nullopt}, {5, std::nullopt, std::nullopt}, {6, "processing", "processing"},
        {7, "canceled", "canceled"}, {8, "blocked", "blocked"}, {9, "trial_blocked", "trial_blocked"}, {10, "free", "free"},
    };
    // Every stored text must read back as its number; 4 and 5 have no text to check.
    for (const auto& c : cases) {
        EXPECT_EQ(AFXCustomerSubscriptionStateStoredText(c.state), c.stored) << c.state;
        EXPECT_EQ(AFXCustomerSubscriptionStateWebText(c.state), c.web) << c.state;
        if (c.stored) {
            EXPECT_EQ(AFXCustomerSubscriptionStateFromStoredText(*c.stored), c.state);
        }
    }
    // The web text for 3 is not a stored text, so it reads back as 0.
    EXPECT_EQ(AFXCustomerSubscriptionStateFromStoredText("grace"), 0u);
}

TEST(AFXCustomerModelTest, UserDefaultsFormKeepsEverythingButTheToken) {
    auto customer = sampleCustomer();
    // The defaults form of sampleCustomer has state 3 written as "grace_period", and no token or
    // start-notification key.
    const pf::Dictionary value = customer->userDefaultsValue();
    EXPECT_EQ(value["subscriptionState"], pf::Value("grace_period"));
    EXPECT_FALSE(value.contains("token"));
    EXPECT_FALSE(value.contains("startNotificationDate"));
    // The token comes from outside, here a different one, which shows the dictionary does not
    // supply it.
    auto restored = AFXCustomer::makeWithToken("token-2", customer->identifier(), value);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->token(), "token-2");
    EXPECT_EQ(restored->subscriptionState(), AFXCustomerSubscriptionStateGracePeriod);
    EXPECT_EQ(restored->gracePeriodExpirationDate(), customer->gracePeriodExpirationDate());
    EXPECT_TRUE(restored->machineInfo()->isEqual(*customer->machineInfo()));
    EXPECT_TRUE(restored->hasPaymentInfo());

    pf::Dictionary unknownState = value;
    // An unknown state text, no machine info and no payment flag still build a customer, with
    // state 0, no payment info and this machine.
    unknownState.set("subscriptionState", "lifetime");
    unknownState.remove(pf::Value("machineInfo"));
    unknownState.remove(pf::Value("hasPaymentInfo"));
    restored = AFXCustomer::makeWithToken("t", customer->identifier(), unknownState);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->subscriptionState(), 0u);
    EXPECT_FALSE(restored->hasPaymentInfo());
    EXPECT_TRUE(AFXMachineInfo::isCurrentMachine(restored->machineInfo()));

    // Each of these two keys is required on its own.
    for (const char* required : {"backendID", "subscriptionExpirationDate"}) {
        pf::Dictionary missing = value;
        missing.remove(pf::Value(required));
        EXPECT_FALSE(AFXCustomer::makeWithToken("t", customer->identifier(), missing)) << required;
    }
}

TEST(AFXCustomerModelTest, MachineInfoOfThisMachineOnly) {
    pf::test::Sandbox sandbox;
    // current(), and a record built from this machine's hardware UUID and MAC address, both count
    // as this machine.
    EXPECT_TRUE(AFXMachineInfo::isCurrentMachine(AFXMachineInfo::current()));
    EXPECT_TRUE(AFXMachineInfo::isCurrentMachine(
        AFXMachineInfo::makeWithHardwareUUID(KTSystemInfo::hardwareUUID(), KTSystemInfo::MACAddress())));
    EXPECT_FALSE(AFXMachineInfo::isCurrentMachine(AFXMachineInfo::makeWithHardwareUUID("other", "00:11:22:33:44:55")));
    EXPECT_FALSE(AFXMachineInfo::isCurrentMachine(nullptr)) << "a missing machine info is not this machine";
    // The hash is fixed: FNV-1a of the text.
    EXPECT_EQ(AFXMachineInfo::stringHash(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(AFXMachineInfo::stringHash("a"), 0xaf63dc4c8601ec8cull);
}

TEST(AFXCustomerModelTest, CustomerSurvivesSecureSerialization) {
    auto customer = sampleCustomer(AFXCustomerSubscriptionStateTrialBlocked);
    const pf::Data sealed = AFXCustomerGetSecureSerialization(customer);
    // The token must not appear as plain text in the sealed bytes.
    EXPECT_EQ(std::string(sealed.stringView()).find("token-1"), std::string::npos);
    auto restored = AFXCustomerMakeFromSecureSerialization(sealed);
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->isEqual(*customer));
    EXPECT_EQ(restored->token(), "token-1");
    EXPECT_EQ(restored->backendID(), "1001");
    EXPECT_EQ(restored->subscriptionState(), AFXCustomerSubscriptionStateTrialBlocked);
    EXPECT_EQ(restored->subscriptionExpirationDate(), customer->subscriptionExpirationDate());
    EXPECT_FALSE(restored->startNotificationDate());
    EXPECT_TRUE(restored->machineInfo()->isEqual(*customer->machineInfo()));
    EXPECT_TRUE(restored->environmentID()->isEqual(*stagingID()));

    std::vector<std::uint8_t> damaged(sealed.span().begin(), sealed.span().end());
    // Flipping one bit of the last byte must make opening fail.
    damaged.back() ^= 1;
    EXPECT_FALSE(AFXCustomerMakeFromSecureSerialization(pf::Data(damaged)));
    EXPECT_FALSE(AFXCustomerMakeFromSecureSerialization(pf::Data::fromString("not sealed at all")));

    auto identity = AFXCustomerIdentity::make(customer->identifier(), "Test Customer", pf::Data::fromString("PNG"));
    // Identity and credentials keep equality through a keyed-archive round trip, while credentials
    // with another token are unequal.
    EXPECT_TRUE(roundTrip(identity)->isEqual(*identity));
    auto credentials = AFXCustomerCredentials::make(customer->identifier(), "auth");
    EXPECT_TRUE(roundTrip(credentials)->isEqual(*credentials));
    EXPECT_FALSE(credentials->isEqual(*AFXCustomerCredentials::make(customer->identifier(), "other")));
}

TEST(AFXCustomerModelTest, AutoSignInURLs) {
    auto url = [](const char* text) { return *pf::URL::fromString(text); };
    // Each name appears twice and the later values win; "%40" and "%26" decode to "@" and "&".
    auto installer = AFXGetCustomerFromInstallerAutoSignInURL(
        url("quorix://x/y?email=first%40a.test&access_token=one&email=tester%40quorix.test&access_token=a%26b"));
    ASSERT_TRUE(installer);
    EXPECT_EQ(installer->accountName(), kTester);
    EXPECT_EQ(installer->accessToken(), "a&b");
    // The event form reads "user_email", so a URL with only "email" gives null.
    EXPECT_FALSE(AFXGetCustomerFromEventAutoSignInURL(url("quorix://x?email=a%40b&access_token=t")));
    EXPECT_TRUE(AFXGetCustomerFromEventAutoSignInURL(url("https://h/p?user_email=a%40b&access_token=t")));
    // An empty access token gives null even with an account name present.
    EXPECT_FALSE(AFXGetCustomerFromInstallerAutoSignInURL(url("quorix://x?email=a%40b&access_token=")));
}

TEST(AFXCustomerModelTest, QueryValuesKeepOnlyUnreservedCharacters) {
    // Letters, digits and "-", "_", ".", "~" pass unchanged; every other character is escaped.
    EXPECT_EQ(afx_percentEncodeQueryValue("a-Z_0.9~"), "a-Z_0.9~");
    EXPECT_EQ(afx_percentEncodeQueryValue("@!*'();:&=+$,/?#[] %"),
              "%40%21%2A%27%28%29%3B%3A%26%3D%2B%24%2C%2F%3F%23%5B%5D%20%25");
    // Non-ASCII text is escaped byte by byte from its UTF-8 form with upper-case hex: two bytes
    // give two escapes.
    EXPECT_EQ(afx_percentEncodeQueryValue("\xc3\xa9"), "%C3%A9");
}

// --- Signing in at the development store -----------------------------------------------

class AFXCustomerSignInTest : public ::testing::Test {
protected:
    // Fetches the store's environment once for the whole suite and blocks until the manifest
    // answer arrives.
    static void SetUpTestSuite() {
        auto& store = afx::test::ServicesStore::shared();
        std::promise<KTValueOrError<pf::Ref<AFXEnvironment>>> promise;
        AFXFetchEnvironmentWithID(AFXEnvironmentID::environmentIDWithManifestURL(store.manifestURL()),
                                  [&](const auto& result) { promise.set_value(result); });
        const auto result = promise.get_future().get();
        ASSERT_TRUE(result.hasValue()) << result.error()->description();
        // Kept on the heap so that TearDownTestSuite releases it at a known point.
        environment_ = new pf::Ref<AFXEnvironment>(result.value());
    }
    static void TearDownTestSuite() {
        delete environment_;
        environment_ = nullptr;
    }

    static KTValueOrError<pf::Ref<AFXCustomerCredentials>> signIn(const AFXCustomerAuth& auth,
                                                                  const pf::Ref<AFXStatsdClient>& statsd = nullptr) {
        std::promise<KTValueOrError<pf::Ref<AFXCustomerCredentials>>> promise;
        // The callback may run on another thread; the promise hands its result back to the test
        // thread.
        AFXCustomerCredentials::makeWithCustomerAuth(auth, *environment_, statsd,
                                                     [&](const auto& result) { promise.set_value(result); });
        auto future = promise.get_future();
        // Waits up to 90 seconds; a late answer fails this expectation.
        EXPECT_EQ(future.wait_for(std::chrono::seconds(90)), std::future_status::ready);
        return future.get();
    }

    static pf::Ref<AFXEnvironment>* environment_;
};

pf::Ref<AFXEnvironment>* AFXCustomerSignInTest::environment_ = nullptr;

TEST_F(AFXCustomerSignInTest, SeededCustomerSignsInByPasswordAndByAccessToken) {
    auto& store = afx::test::ServicesStore::shared();
    // Both secrets hold "&", "=" and "+": they arrive whole only when percent-encoded.
    for (const pf::Ref<AFXCustomerAuth>& auth :
         {pf::Ref<AFXCustomerAuth>(AFCustomerAuthByPassword::make(kTester, kTesterPassword)),
          pf::Ref<AFXCustomerAuth>(AFCustomerAuthByAccessToken::make(kTester, kTesterAccessToken))}) {
        const auto result = signIn(*auth);
        ASSERT_TRUE(result.hasValue()) << result.error()->description();
        EXPECT_EQ(result.value()->authToken().size(), 48u);
        // Whichever auth was used, the credentials name the signed-in account in the fetched
        // environment.
        EXPECT_TRUE(result.value()->customerID()->isEqual(*AFXCustomerID::make(kTester, (*environment_)->identifier())));
    }
    (void)store;
}

TEST_F(AFXCustomerSignInTest, WrongCredentialsGiveTheCustomerErrors) {
    struct Case {
        const char* what;
        pf::Ref<AFXCustomerAuth> auth;
        std::int64_t code;
    } cases[] = {
        {"wrong password", AFCustomerAuthByPassword::make(kTester, "wrong"), AFXErrorCodeCustomerBadRequest},
        {"unknown account", AFCustomerAuthByPassword::make("nobody@quorix.test", "x"), AFXErrorCodeCustomerBadRequest},
        {"blocked account", AFCustomerAuthByPassword::make("blocked@quorix.test", "blocked-password"),
         AFXErrorCodeCustomerForbidden},
        {"unknown access token", AFCustomerAuthByAccessToken::make(kTester, "at-unknown"), AFXErrorCodeCustomerInvalidToken},
    };
    // Each case must fail with its own code and also be recognised by afx_isCustomerError.
    for (const auto& c : cases) {
        const auto result = signIn(*c.auth);
        ASSERT_FALSE(result.hasValue()) << c.what;
        EXPECT_TRUE(result.error()->is(AFXDefaultErrorDomain, c.code)) << c.what << ": " << result.error()->description();
        EXPECT_TRUE(afx_isCustomerError(result.error())) << c.what;
    }
}

TEST_F(AFXCustomerSignInTest, BrokenAnswersGiveCatalogueErrors) {
    auto& store = afx::test::ServicesStore::shared();
    auto auth = AFCustomerAuthByPassword::make(kTester, kTesterPassword);
    struct Case {
        const char* what;
        std::string fault;
        std::int64_t code;
    } cases[] = {
        {"server error", R"({"path":"/api/customer/v3/auth_token","kind":"status","status":500})", AFXErrorCodeServer},
        {"cut connection", R"({"path":"/api/customer/v3/auth_token","kind":"cut","afterBytes":10})", AFXErrorCodeNetwork},
        {"malformed JSON", R"({"path":"/api/customer/v3/auth_token","kind":"status","status":200})",
         AFXErrorCodeServerResponseParsing},
    };
    // The three faults are a 500 status, a connection cut after 10 bytes, and a 200 answer whose
    // body the parser rejects. They map to the server, network and parsing codes.
    for (const auto& c : cases) {
        store.setFault(c.fault);
        const auto result = signIn(*auth);
        // Cleared before the assertions, so a failing case never leaves the fault in place for the
        // next case or test.
        store.clearFaults();
        ASSERT_FALSE(result.hasValue()) << c.what;
        EXPECT_TRUE(result.error()->is(AFXDefaultErrorDomain, c.code)) << c.what << ": " << result.error()->description();
    }
}

TEST_F(AFXCustomerSignInTest, SignInTimingReachesTheStatsdReceiver) {
    auto& store = afx::test::ServicesStore::shared();
    // Empties the receiver's record so that only this test's two timings are counted.
    store.admin("DELETE", "/_statsd");
    auto statsd = AFXStatsdClient::makeWithHost("127.0.0.1", static_cast<std::uint16_t>(store.statsdPort()));
    ASSERT_TRUE(signIn(*AFCustomerAuthByPassword::make(kTester, kTesterPassword), statsd).hasValue());
    ASSERT_FALSE(signIn(*AFCustomerAuthByPassword::make(kTester, "wrong"), statsd).hasValue());
    // Sends any buffered metrics now, so the receiver sees them without waiting.
    statsd->client()->flush();
    std::vector<std::string> lines;
    // Polls up to 3000 times with 10 ms sleeps, about 30 seconds in all, until two lines have
    // arrived.
    for (int attempt = 0; attempt < 3000 && lines.size() < 2; ++attempt) {
        lines.clear();
        const pf::Value answer = store.admin("GET", "/_statsd");
        for (const auto& line : *(*answer.dictionary())["lines"].array()) lines.push_back(*line.string());
        if (lines.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(lines.size(), 2u);
    const std::string prefix = std::string(AFXStatsdClient::kNamespace) + ".quorix.production.1_9_8.";
    // The successful sign-in ran first, so its line comes first; the failed one's name carries
    // "-failure".
    EXPECT_TRUE(lines[0].starts_with(prefix + "get_auth_token:")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with(prefix + "get_auth_token-failure:")) << lines[1];
    // "|ms" marks a statsd timing.
    EXPECT_TRUE(lines[0].ends_with("|ms")) << lines[0];
}

}  // namespace
