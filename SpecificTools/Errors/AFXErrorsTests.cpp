/*
 * Checks the error catalogue against its contract. For each factory it checks the domain, code,
 * user-facing texts, recovery options, accessibility identifier, user-info entries, underlying
 * error and log line. It then checks how the predicates classify errors by domain and code, and
 * finally the wording of the installer's string table. LogRecorder captures log output for the
 * span of one case, and TestAppVersion supplies the property-bearing object that
 * afx_incompatibleAppVersion reads. The table-driven test makes a fresh recorder for each case, so
 * each case's log is checked on its own.
 */
#include "SpecificTools/Errors/AFXErrors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/LogSinkRegistration.h"
#include "Platform/Net/URLError.h"
#include "Platform/System/StringTable.h"
#include "SpecificTools/Errors/AFXLocalizedString.h"
#include "Toolkit/Helpers/ErrorRecovery/KTErrorRecovery.h"

namespace {

// Records the log lines written while it lives.
class LogRecorder {
public:
    // The callback pushes into lines and levels. Because sink_ is declared after both vectors, it
    // is constructed after them and destroyed before them, so the callback never touches a vector
    // that is not alive; keep that member order.
    LogRecorder()
        : sink_(pf::Log::addCallbackSink([this](const pf::LogRecord& record) {
              lines.emplace_back(record.message);
              levels.push_back(record.level);
          })) {}
    // Parallel to levels: index i of each vector describes the same record.
    std::vector<std::string> lines;
    std::vector<pf::LogLevel> levels;

private:
    // Owns the registration, so destroying the recorder ends the capture.
    pf::LogSinkRegistration sink_;
};

// An app version as the catalogue sees it: an object with a minimum system version.
class TestAppVersion : public pf::Object {
    PF_DECLARE_CLASS(TestAppVersion)

public:
    // Built through pf::make, so it is a managed pf::Object whose registered property
    // afx_incompatibleAppVersion can read.
    static pf::Ref<TestAppVersion> make(std::string minOSVersion) {
        auto version = pf::make<TestAppVersion>();
        version->minOSVersion_ = std::move(minOSVersion);
        return version;
    }
    std::string minOSVersion_;
};
// Registers minOSVersion_ under the name "minOSVersion", which is the name the catalogue reads;
// renaming the string breaks the "app version OS" case of the table test.
PF_DEFINE_CLASS(TestAppVersion, pf::Object, c.property("minOSVersion", &TestAppVersion::minOSVersion_);)

TEST(AFXErrorsTest, RelaunchErrorsAreNone) {
    // Both overloads must return null whatever the argument: an underlying cancel error here, and
    // a cancelled sign-in in the next line.
    EXPECT_FALSE(afx_makeRelaunchErrorOfVendorApp(TestAppVersion::make("1"), afx_cancel()));
    EXPECT_FALSE(afx_makeRelaunchErrorOfVendorApp(TestAppVersion::make("1"), true));
}

// This is the one factory here that logs at info rather than error level, and its user info must
// hold exactly the kind and nothing else.
TEST(AFXErrorsTest, MissingObjectCarriesItsKindAndIsLogged) {
    LogRecorder log;
    const pf::Ref<pf::Error> error = afx_makeErrorOfMissingObjectOfKind("Quorix Bundle");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "com.quorix.default-error-domain");
    EXPECT_EQ(error->code(), -401003);
    EXPECT_EQ(error->userInfo(), (pf::Dictionary{{"object kind", "Quorix Bundle"}}));
    // Exactly one line is expected, so the factory must log once for each error it makes.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Object Quorix Bundle is missing");
    EXPECT_EQ(log.levels[0], pf::LogLevel::Info);
}

TEST(AFXErrorsTest, UnknownInstallationFailureHasNoUserInfo) {
    const pf::Ref<pf::Error> error = afx_didFailToInstallVendorAppForUnknownReason();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "com.quorix.default-error-domain");
    EXPECT_EQ(error->code(), -401109);
    EXPECT_TRUE(error->userInfo().empty());
}

// Both branches of AFXQuorixInterfaceLocalizedString hand back the text itself when nothing
// translates it: no main bundle, or a lookup whose fallback is the text. The literal texts in the
// catalogue table below rely on this.
TEST(AFXErrorsTest, TextsWithoutATableFallBackToThemselves) {
    // The test program is not a bundle: no string table, so the text is its own value.
    EXPECT_EQ(AFXQuorixInterfaceLocalizedString("Object %@ is missing", "comment"), "Object %@ is missing");
}

// Each row describes one factory call. A null text or identifier means that entry must be absent,
// so it is compared with an empty pf::Value. entries is a subset check, so other keys may also be
// present.
struct CatalogueCase {
    const char* name;
    std::function<pf::Ref<pf::Error>()> make;
    std::int64_t code;
    const char* description;  // nullptr: none
    const char* suggestion;   // nullptr: none
    pf::Array options;
    const char* accessibilityIdentifier;  // nullptr: none
    pf::Dictionary entries;               // further user-info entries that must be there
    bool carriesUnderlyingError;
    // Matched as a prefix only, since the logged line continues with the underlying error's
    // description.
    const char* logLine;  // nullptr: nothing logged
};

// Some codes are checked more than once. -401015 is shared by the corrupted-client and old-client
// cases, -401001 by three network variants, and -401044 by both OS-version factories, whose
// descriptions must be identical.
TEST(AFXErrorsTest, EveryFactoryMakesItsCodeTextsAndLogLine) {
    // A single shared cause lets carriesUnderlyingError compare by pointer identity rather than by
    // content.
    const pf::Ref<pf::Error> cause = pf::Error::make("cause", 1);
    // Shared by the unknown-network, server and parsing cases, which all show the same pair of
    // texts.
    const std::string connectionIssues = "Uh-oh! Quorix is having some connection issues.";
    const std::string sorry = "Terribly sorry, please try again a little later.";
    // Lambdas capture by reference only where they use cause; factories that take no arguments are
    // stored directly.
    const CatalogueCase cases[] = {
        {"cancel", afx_cancel, -401005, nullptr, nullptr, {}, nullptr, {}, false, nullptr},
        {"system integrity", [&] { return afx_makeSystemIntegrityViolatedOnAction("launch", cause); }, -401010,
         "This application requires an active Quorix account installed on your Mac.",
         "Download and install Quorix to use this app and discover even more awesome applications",
         pf::Array{"Learn More…", "Quit"}, "error.system-integrity-violated", {{"action", "launch"}}, true, nullptr},
        {"missing client", afx_missingDesktopClient, -401014,
         "The main Quorix application is missing on your Mac. Would you like to download and install it?",
         "This will allow you to discover and further use all of the Quorix applications.",
         pf::Array{"Download and Install", "Cancel"}, nullptr, {}, false, nullptr},
        {"corrupted client", afx_corruptedDesktopClient, -401015,
         "Your Quorix installation is broken and cannot be used properly.",
         "Please download a new copy of Quorix and reinstall it on your Mac to resolve the problem.",
         pf::Array{"Download and Install", "Cancel"}, nullptr, {}, false, nullptr},
        {"old client", afx_oldDesktopClient, -401015,
         "Your current version of Quorix is outdated and can no longer be used.",
         "Please download and install the latest version to continue using Quorix.", pf::Array{"Download Now", "Cancel"},
         nullptr, {}, false, nullptr},
        {"agent", [&] { return afx_makeFailedInstallOfAgentNamed("QuorixAgent", "bootstrap", cause); }, -401011, nullptr,
         nullptr, {}, nullptr, {{"operation", "bootstrap"}}, true,
         "Did fail to install agent QuorixAgent. Failed operation: bootstrap. Underlying error: "},
        {"software blocks", [&] { return afx_makeSoftwareBlocksNetworkErrorWithUnderlyingError(cause); }, -401001,
         "Quorix’s Internet access got interrupted by another process or application.",
         "Please make sure no network management apps are blocking Quorix and try again.", {}, "error.bad-network", {},
         true, nullptr},
        {"network", [&] { return afx_makeNetworkErrorWithUnderlyingError(cause); }, -401001,
         "Quorix requires Internet connection to continue.", "Please make sure you are connected and try again.", {},
         "error.bad-network", {}, true, nullptr},
        {"unknown network", [&] { return afx_makeUnknownNetworkErrorWithUnderlyingError(cause); }, -401001,
         connectionIssues.c_str(), sorry.c_str(), {}, "error.bad-network", {}, true, "Unknown network error encountered "},
        {"missing service", [] { return afx_makeErrorOfMissingServiceNamed("apps", "installing"); }, -401002, nullptr,
         nullptr, {}, nullptr, {{"serviceName", "apps"}, {"propose", "installing"}}, false,
         "Service apps is missing. Was required for installing"},
        {"endpoints manifest", [] { return afx_endpoinstManifestIsCorruptedWithKey("catalog"); }, -401013, nullptr,
         nullptr, {}, nullptr, {}, false, nullptr},
        {"disk", [&] { return afx_makeFailedDiskOperation("copy", cause); }, -401012, "Internal file operation failed",
         "Your issue is already being handled", {}, nullptr, {}, true, "Internal file operation copy faile with error "},
        {"server", [&] { return afx_makeServerErrorOnOperation("catalog", cause); }, -401500, connectionIssues.c_str(),
         sorry.c_str(), {}, "error.server-error", {}, true, "Server error on catalog with underlying error "},
        {"parsing", [&] { return afx_makeServerResponseParsingErrorOnOperation("catalog", cause); }, -401540,
         connectionIssues.c_str(), sorry.c_str(), {}, "error.server-error", {}, true,
         "Server response parsing error on catalog with underlying error "},
        {"unpack", afx_didFailToUnpackApp, -401041, nullptr, nullptr, {}, nullptr, {}, false, nullptr},
        {"signature", [&] { return afx_appSignatureCheckFailedWithError(cause); }, -401042,
         "Application signature could not be verified.",
         "It looks like the application was not code signed with a developer signature.", {}, nullptr, {}, true, nullptr},
        {"invalid ID", afx_invalidQuorixIDOfVendorApp, -401043, nullptr, nullptr, {}, nullptr, {}, false, nullptr},
        {"min OS", [] { return afx_incompatibleAppMinOSVersion("6.1.0", "5.10.0"); }, -401044,
         "This application requires macOS 6.1.0 or later to work on your computer. Currently you have macOS 5.10.0.",
         "Please update your operating system and try again.", {}, nullptr, {}, false, nullptr},
        {"app version OS", [] { return afx_incompatibleAppVersion(*TestAppVersion::make("6.1.0"), "5.10.0"); },
         -401044,
         "This application requires macOS 6.1.0 or later to work on your computer. Currently you have macOS 5.10.0.",
         "Please update your operating system and try again.", {}, nullptr, {}, false, nullptr},
        {"teaser data", afx_teaserAppProvidedInconsistentData, -401045, nullptr, nullptr, {}, nullptr, {}, false, nullptr},
        {"internal OS", [] { return afx_incompatibleInternalOSVersion("6.1.0", "5.10.0"); }, -401046, nullptr, nullptr,
         {}, nullptr, {}, false, nullptr},
        {"teaser resource", afx_noTeaserInstallResource, -401101, nullptr, nullptr, {}, nullptr, {}, false, nullptr},
        {"vendor resource", afx_noVendorInstallResource, -401102, nullptr, nullptr, {}, nullptr, {}, false, nullptr},
        {"not in store", afx_noSuchAppInStoreToPresent, -401103, "This application is no longer available on Quorix.",
         "You may remove the alias from your computer.", {}, nullptr, {}, false, nullptr},
        {"internal update", afx_noInternalUpdate, -401104, nullptr, nullptr, {}, nullptr, {}, false, nullptr},
        {"instance", afx_noAppInstanceToLaunch, -401105, nullptr, nullptr, {}, nullptr, {}, false, nullptr},
        {"store launch", afx_noAppInStoreToLaunch, -401106, nullptr, nullptr, {}, nullptr, {}, false, nullptr},
        {"save resource", afx_failedToSaveResourceOnDisk, -401107, nullptr, nullptr, {}, nullptr, {}, false, nullptr},
        {"bucket", [] { return afx_missingBucketToSaveUsageReportForEnvironmnetID(pf::Value(std::int64_t{42})); },
         -401108, nullptr, nullptr, {}, nullptr, {{"environmentID", "42"}}, false, nullptr},
        {"unknown install", afx_didFailToInstallVendorAppForUnknownReason, -401109, nullptr, nullptr, {}, nullptr, {},
         false, nullptr},
    };
    // Each iteration gets its own recorder, so a line logged by one factory cannot count toward
    // the next case.
    for (const CatalogueCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogRecorder log;
        // The factory runs after the recorder exists, so its log line is captured.
        const pf::Ref<pf::Error> error = c.make();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), "com.quorix.default-error-domain");
        EXPECT_EQ(error->code(), c.code);
        const pf::Dictionary& info = error->userInfo();
        EXPECT_EQ(info[pf::ErrorKey::LocalizedDescription], c.description ? pf::Value(c.description) : pf::Value());
        EXPECT_EQ(info[pf::ErrorKey::LocalizedRecoverySuggestion], c.suggestion ? pf::Value(c.suggestion) : pf::Value());
        EXPECT_EQ(error->localizedRecoveryOptions(), c.options);
        EXPECT_EQ(info[KTErrorAccessibilityIdentifierKey],
                  c.accessibilityIdentifier ? pf::Value(c.accessibilityIdentifier) : pf::Value());
        for (const auto& [key, value] : c.entries) EXPECT_EQ(info[key], value) << key.description();
        // Factories without an underlying error must return null here, not some other error.
        EXPECT_EQ(error->underlyingError(), c.carriesUnderlyingError ? cause : nullptr);
        // Options come with a recovery; the rest of the catalogue is shown and closed.
        EXPECT_EQ(kt_recoveryAttemptInfo(error) != nullptr, !c.options.empty());
        // AFXErrorFakeKey is set only on errors forced by the response-interpretation override, so
        // no factory's output may carry it.
        EXPECT_FALSE(info.contains(AFXErrorFakeKey));
        if (c.logLine) {
            ASSERT_EQ(log.lines.size(), 1u);
            // rfind from position 0 can only match at the start, so this is a prefix test. For
            // example, "Server error on catalog with underlying error " is followed by the cause's
            // description.
            EXPECT_EQ(log.lines[0].rfind(c.logLine, 0), 0u) << log.lines[0];
            // Every logging factory in this table logs at error level, unlike the missing-object
            // factory.
            EXPECT_EQ(log.levels[0], pf::LogLevel::Error);
        } else {
            // The streamed message is evaluated only when the expectation fails, that is when
            // lines is non-empty, so front() is never called on an empty vector.
            EXPECT_TRUE(log.lines.empty()) << log.lines.front();
        }
    }
}

// Each code maps to the exact set of predicates that must hold, packed as bits, so an extra true
// predicate fails the case just as a missing one does.
TEST(AFXErrorsTest, PredicatesClassifyByDomainAndCode) {
    enum : unsigned { Cancelled = 1, MissingService = 2, MissingObject = 4, InvalidToken = 8, HTTPClient = 16,
                      Customer = 32, Presentable = 64 };
    // Notable rows: -401082 is both an invalid token and a customer error. -401410 is an HTTP
    // client error and presentable even though no factory makes it. -401061 and -401062 are
    // presentable without named constants. -401086, -401401 and 0 match nothing.
    const std::pair<std::int64_t, unsigned> codes[] = {
        {-401005, Cancelled},           {-401002, MissingService},       {-401003, MissingObject},
        {-401082, InvalidToken | Customer},
        {-401400, HTTPClient | Customer}, {-401402, HTTPClient | Customer}, {-401403, HTTPClient | Customer},
        {-401404, HTTPClient | Customer}, {-401409, HTTPClient | Customer}, {-401424, HTTPClient | Customer},
        {-401410, HTTPClient | Customer | Presentable},
        {-401081, Customer}, {-401083, Customer}, {-401084, Customer}, {-401085, Customer}, {-401088, Customer},
        {-401001, Presentable}, {-401010, Presentable}, {-401012, Presentable}, {-401014, Presentable},
        {-401015, Presentable}, {-401042, Presentable}, {-401044, Presentable}, {-401061, Presentable},
        {-401062, Presentable}, {-401103, Presentable}, {-401500, Presentable}, {-401540, Presentable},
        {-401011, 0}, {-401013, 0}, {-401041, 0}, {-401101, 0}, {-401109, 0}, {-401086, 0}, {-401401, 0}, {0, 0},
    };
    auto classify = [](const pf::Ref<pf::Error>& error) {
        return (afx_isCancelled(error) ? Cancelled : 0u) | (afx_isMissingService(error) ? MissingService : 0u) |
               (afx_isMissingObject(error) ? MissingObject : 0u) | (afx_isInvalidToken(error) ? InvalidToken : 0u) |
               (afx_isHTTPClientError(error) ? HTTPClient : 0u) | (afx_isCustomerError(error) ? Customer : 0u) |
               (afx_isUserPresentableError(error) ? Presentable : 0u);
    };
    // Each code is tried twice: in the catalogue domain, where its bits are expected, and in
    // another domain, where none are. This shows that every predicate checks the domain as well as
    // the code.
    for (const auto& [code, expected] : codes) {
        EXPECT_EQ(classify(pf::Error::make(std::string(AFXDefaultErrorDomain), code)), expected) << code;
        EXPECT_EQ(classify(pf::Error::make("other.domain", code)), 0u) << code;  // same code, other domain
    }
    // A null error must match no predicate.
    EXPECT_EQ(classify(nullptr), 0u);
    // The URL-loading cancellation counts as cancelled, other URL errors don't.
    EXPECT_EQ(classify(pf::urlError(pf::URLErrorCode::Cancelled)), Cancelled);
    EXPECT_EQ(classify(pf::urlError(pf::URLErrorCode::TimedOut)), 0u);
    // Code -999 counts as cancelled only in the URL-loading domain.
    EXPECT_EQ(classify(pf::Error::make("other.domain", -999)), 0u);
}

// Reads the installer string table from the QX_INSTALLER_STRINGS path. For each listed key that
// mentions Mac or macOS, the table's value must mention neither and must keep the same number of
// %@ placeholders, so formatting after the lookup still finds a slot for every argument.
TEST(AFXErrorsTest, OurStringTableWordsTextsNamingAnotherSystemForThisOne) {
    pf::Ref<pf::Error> error;
    const auto table = pf::StringTable::readFile(QX_INSTALLER_STRINGS, &error);
    ASSERT_TRUE(table) << (error ? error->description() : "");
    const char* keys[] = {
        "This copy of %@ requires an active Quorix account installed on your Mac.",
        "This application requires an active Quorix account installed on your Mac.",
        "The main Quorix application is missing on your Mac. Would you like to download and install it?",
        "Please download a new copy of Quorix and reinstall it on your Mac to resolve the problem.",
        "This application requires macOS %@ or later to work on your computer. Currently you have macOS %@.",
    };
    // Counts non-overlapping "%@", resuming two characters past each hit. The macOS key holds two,
    // so its value must hold two as well.
    auto placeholders = [](std::string_view text) {
        std::size_t count = 0;
        for (std::size_t at = text.find("%@"); at != std::string_view::npos; at = text.find("%@", at + 2)) ++count;
        return count;
    };
    for (std::string_view key : keys) {
        SCOPED_TRACE(key);
        // A key missing from the table fails the case before its value is checked.
        const std::string* value = table->find(key);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->find("Mac"), std::string::npos);
        EXPECT_EQ(value->find("macOS"), std::string::npos);
        EXPECT_EQ(placeholders(*value), placeholders(key));
    }
}

}  // namespace
