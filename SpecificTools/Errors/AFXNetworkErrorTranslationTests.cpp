/*
 * Table-driven tests for afx_interpretNetworkResponse and afx_customerError. Each case builds a
 * response, a network error or a stored default, runs the translation and checks domain, code,
 * user info and accessibility identifier, plus the log line for HTTP failures. The last test
 * chains both functions, so a 404 ends as the invalid-token error. Every test runs in the
 * sandboxed fixture, and the forced-error test writes to the shared defaults it sees.
 */
#include "SpecificTools/Errors/AFXNetworkErrorTranslation.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/LogSinkRegistration.h"
#include "Platform/Net/URLError.h"
#include "Platform/System/SystemError.h"
#include "Platform/System/Tests/Sandbox.h"
#include "SpecificTools/AFXUserDefaults.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "Toolkit/Helpers/ErrorRecovery/KTErrorRecovery.h"

namespace {

const pf::URL kRequestURL = *pf::URL::fromString("https://store.example/v3/catalog");

// A response with the fixed URL and no header fields; the URL reappears in the expected log line.
pf::Ref<pf::HTTPURLResponse> responseWithStatus(int status) {
    return pf::HTTPURLResponse::make(kRequestURL, status, {});
}

// A missing key yields an empty pf::Value, which is what cases without an identifier compare
// against.
pf::Value accessibilityIdentifierOf(const pf::Ref<pf::Error>& error) {
    return error->userInfo()[KTErrorAccessibilityIdentifierKey];
}

class AFXNetworkErrorTranslationTest : public pf::test::SandboxedTest {};

TEST_F(AFXNetworkErrorTranslationTest, HTTPStatusesBecomeCatalogueErrors) {
    struct Case {
        int status;
        std::optional<std::int64_t> code;  // nullopt: no error
        // nullptr means the error must carry no accessibility identifier; the 410 error is the one
        // failure in the table without it.
        const char* accessibilityIdentifier;
    };
    // Boundaries pin the ranges: 200 and 299 succeed, 500 and 599 are server errors, while 100,
    // 302, 600 and 0 fall through to -401540; 401 shares 400's code.
    const Case cases[] = {
        {200, std::nullopt, nullptr}, {204, std::nullopt, nullptr}, {299, std::nullopt, nullptr},
        {400, -401400, "error.server-error"}, {401, -401400, "error.server-error"},
        {402, -401402, "error.server-error"}, {403, -401403, "error.server-error"},
        {404, -401404, "error.server-error"}, {409, -401409, "error.server-error"},
        {424, -401424, "error.server-error"}, {410, -401015, nullptr},
        {500, -401500, "error.server-error"}, {503, -401500, "error.server-error"}, {599, -401500, "error.server-error"},
        {302, -401540, "error.server-error"}, {405, -401540, "error.server-error"}, {408, -401540, "error.server-error"},
        {411, -401540, "error.server-error"}, {425, -401540, "error.server-error"}, {499, -401540, "error.server-error"},
        {100, -401540, "error.server-error"}, {600, -401540, "error.server-error"}, {0, -401540, "error.server-error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        std::vector<std::string> lines;
        // A fresh vector per case, so lines.back() is the message this call logged, and an empty
        // vector shows that a success logged nothing.
        auto sink = pf::Log::addCallbackSink([&](const pf::LogRecord& record) { lines.emplace_back(record.message); });
        const pf::Ref<pf::Error> error = afx_interpretNetworkResponse(responseWithStatus(c.status), "v3/catalog", nullptr);
        if (!c.code) {
            EXPECT_FALSE(error);
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), AFXDefaultErrorDomain);
        EXPECT_EQ(error->code(), *c.code);
        EXPECT_EQ(accessibilityIdentifierOf(error),
                  c.accessibilityIdentifier ? pf::Value(c.accessibilityIdentifier) : pf::Value());
        // Every failure, server or client, logs at least one line, and the last one names the
        // request URL and the full description.
        ASSERT_FALSE(lines.empty());
        // The log keeps a record on one line: the description's line breaks come escaped.
        std::string description = error->description();
        // Mirrors the log's escaping: each line break becomes the two characters backslash and n,
        // and at += 2 steps past them so the search resumes after the replacement; one break in a
        // three-character description gives four characters.
        for (std::size_t at = 0; (at = description.find('\n', at)) != std::string::npos; at += 2)
            description.replace(at, 1, "\\n");
        EXPECT_EQ(lines.back(), "Did fail network request to URL https://store.example/v3/catalog with error " + description);
    }
    // 410 is the outdated desktop client, with its texts and download option.
    const pf::Ref<pf::Error> gone = afx_interpretNetworkResponse(responseWithStatus(410), "v3/catalog", nullptr);
    EXPECT_EQ(gone->localizedDescription(), "Your current version of Quorix is outdated and can no longer be used.");
    EXPECT_EQ(gone->localizedRecoveryOptions(), (pf::Array{"Download Now", "Cancel"}));
    // No response at all counts as status 0.
    const pf::Ref<pf::Error> none = afx_interpretNetworkResponse(nullptr, "v3/catalog", nullptr);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->code(), -401540);
}

TEST_F(AFXNetworkErrorTranslationTest, NetworkErrorsBecomeBadNetworkErrorsOverThem) {
    struct Case {
        const char* name;
        pf::Ref<pf::Error> networkError;
        const char* description;  // nullptr: returned unchanged
    };
    const std::string notConnected = "Quorix requires Internet connection to continue.";
    const std::string issues = "Uh-oh! Quorix is having some connection issues.";
    const Case cases[] = {
        {"cancelled", pf::urlError(pf::URLErrorCode::Cancelled), nullptr},
        {"cancel", afx_cancel(), nullptr},
        {"software", pf::Error::make(std::string(pf::kPOSIXErrorDomain), ECONNABORTED),
         "Quorix’s Internet access got interrupted by another process or application."},
        {"connection lost", pf::urlError(pf::URLErrorCode::NetworkConnectionLost), notConnected.c_str()},
        {"not connected", pf::urlError(pf::URLErrorCode::NotConnectedToInternet), notConnected.c_str()},
        {"timed out", pf::urlError(pf::URLErrorCode::TimedOut), issues.c_str()},
        {"cannot connect", pf::urlError(pf::URLErrorCode::CannotConnectToHost), issues.c_str()},
        {"untrusted", pf::urlError(pf::URLErrorCode::ServerCertificateUntrusted), issues.c_str()},
        // By meaning, not number: the other platform's 53 is ECONNABORTED, Linux's 53 is not.
        {"POSIX 53", pf::Error::make(std::string(pf::kPOSIXErrorDomain), 53), issues.c_str()},
        {"other POSIX", pf::Error::make(std::string(pf::kPOSIXErrorDomain), ECONNRESET), issues.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The network error decides, whatever the response says.
        const pf::Ref<pf::Error> error = afx_interpretNetworkResponse(responseWithStatus(200), "v3/catalog", c.networkError);
        if (!c.description) {
            // Both cancel forms pass through as the very same object, and afx_isCancelled still
            // recognises it.
            EXPECT_EQ(error, c.networkError);
            EXPECT_TRUE(afx_isCancelled(error));
            continue;
        }
        ASSERT_TRUE(error);
        // All other network errors share code -401001 and the bad-network identifier. Only the
        // description tells the three kinds apart, and the original error sits underneath.
        EXPECT_TRUE(error->is(AFXDefaultErrorDomain, -401001));
        EXPECT_EQ(error->localizedDescription(), c.description);
        EXPECT_EQ(error->underlyingError(), c.networkError);
        EXPECT_EQ(accessibilityIdentifierOf(error), pf::Value("error.bad-network"));
    }
}

TEST_F(AFXNetworkErrorTranslationTest, TheSharedDefaultsCanForceAnErrorPerRequest) {
    // The forcing value lives in the desktop client's suite of defaults, under "fake_" followed by
    // the request ID.
    const auto defaults = pf::UserDefaults::withSuiteName(AFXDesktopClientBundleIdentifier);
    ASSERT_TRUE(defaults->setObject(std::int64_t{-401500}, "fake_v3/auth_token"));
    const pf::Ref<pf::Error> networkError = pf::urlError(pf::URLErrorCode::Cancelled);
    // Three responses (success, 404, none) times two network states (none, cancelled). The forced
    // code wins in all six, even over a cancellation that would otherwise come back unchanged.
    for (const pf::Ref<pf::HTTPURLResponse>& response : {responseWithStatus(200), responseWithStatus(404),
                                                        pf::Ref<pf::HTTPURLResponse>()}) {
        for (const pf::Ref<pf::Error>& network : {pf::Ref<pf::Error>(), networkError}) {
            const pf::Ref<pf::Error> error = afx_interpretNetworkResponse(response, "v3/auth_token", network);
            ASSERT_TRUE(error);
            EXPECT_TRUE(error->is(AFXDefaultErrorDomain, -401500));
            // The forced error's user info is exactly {"fake": true}, with no accessibility
            // identifier.
            EXPECT_EQ(error->userInfo(), (pf::Dictionary{{"fake", true}}));
        }
    }
    // Other requests, and a zero, are left alone.
    EXPECT_FALSE(afx_interpretNetworkResponse(responseWithStatus(200), "v3/catalog", nullptr));
    ASSERT_TRUE(defaults->setObject(std::int64_t{0}, "fake_v3/auth_token"));
    EXPECT_FALSE(afx_interpretNetworkResponse(responseWithStatus(200), "v3/auth_token", nullptr));
}

TEST_F(AFXNetworkErrorTranslationTest, ClientErrorsHaveACustomerForm) {
    // Codes without a customer form map to themselves: a server error, 410 and a code already in
    // customer form.
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {-401400, -401081}, {-401402, -401085}, {-401403, -401083}, {-401404, -401082},
        {-401409, -401088}, {-401424, -401084}, {-401500, -401500}, {-401410, -401410}, {-401081, -401081},
    };
    for (const auto& [code, customerCode] : cases) {
        const pf::Ref<pf::Error> error =
            pf::Error::make(std::string(AFXDefaultErrorDomain), code, pf::Dictionary{{"kept", code}});
        const pf::Ref<pf::Error> customer = afx_customerError(error);
        EXPECT_TRUE(customer->is(AFXDefaultErrorDomain, customerCode)) << code;
        EXPECT_EQ(customer->userInfo(), error->userInfo()) << code;
        if (code == customerCode) {
            // An unmapped error is returned as the same object, not as a copy with equal contents.
            EXPECT_EQ(customer, error) << code;
        }
    }
    // The mapping keys on domain and code together: the right code in another domain is left as it
    // is, and null stays null.
    const pf::Ref<pf::Error> foreign = pf::Error::make("other.domain", -401404);
    EXPECT_EQ(afx_customerError(foreign), foreign);
    EXPECT_EQ(afx_customerError(nullptr), nullptr);
    // A 404 becomes the invalid-token error in its customer form.
    EXPECT_TRUE(afx_isInvalidToken(afx_customerError(afx_interpretNetworkResponse(responseWithStatus(404), "r", nullptr))));
}

}  // namespace
