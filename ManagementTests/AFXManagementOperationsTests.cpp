// Turning answers back into completions: whatever another process sends, a client's caller
// gets a value or an error, and only reports of the class its request names.
#include <gtest/gtest.h>

#include "AppsManagement/AFXFetchAppByIDResponse.h"
#include "AppsManagement/AFXPrepareResourcesForAppReport.h"
#include "AppsManagement/AFXPrepareResourcesForAppResponse.h"
#include "SpecificTools/Services/AFXManagementOperations.h"

namespace {

using namespace afx::management;

// Each row turns a Result through valueOfResponse, using an extractor that reads the response's
// app. The outcome is reduced to one string, so a failing row is named by its `what`. Only the
// response that was given an app should yield a value. A response of the right class without the
// app, and a response of another class, should both become an AFXErrorCodeMissingObject error, not
// a value holding null.
TEST(AFXManagementOperationsTest, AnAnswerWithoutItsValueIsAnErrorNotAnEmptyValue) {
    const auto withApp = pf::make<AFXFetchAppByIDResponse>();
    withApp->app = AFXCodedApp::make();
    struct Case {
        const char* what;
        Result result;
        std::string expected;
    };
    const Case cases[] = {
        {"the value", Result(pf::Ref<AFXInterprocessResponse>(withApp)), "value"},
        {"an error", Result(pf::Error::make("com.quorix.tests", 5, "failed")), "error 5"},
        {"a response without the value",
         Result(pf::Ref<AFXInterprocessResponse>(pf::make<AFXFetchAppByIDResponse>())),
         "error " + std::to_string(AFXErrorCodeMissingObject)},
        {"a response of another class",
         Result(pf::Ref<AFXInterprocessResponse>(pf::make<AFXPrepareResourcesForAppResponse>())),
         "error " + std::to_string(AFXErrorCodeMissingObject)},
    };
    // The error row expects "error 5" because the error built with code 5 has to come through
    // unchanged, not be replaced by the missing-object code.
    for (const Case& c : cases) {
        const auto app = valueOfResponse<AFXFetchAppByIDResponse, pf::Ref<AFXCodedApp>>(
            c.result, [](const AFXFetchAppByIDResponse& response) { return response.app; });
        EXPECT_EQ(app.hasValue() ? "value" : "error " + std::to_string(app.error()->code()),
                  c.expected)
            << c.what;
    }
}

// reportsOfClass wraps the handler so that it only receives reports of the class named in its
// template argument. The test records each fraction it sees, so anything else that got through
// would show up as an extra entry.
TEST(AFXManagementOperationsTest, OnlyReportsOfTheRequestsReportClassReachTheCaller) {
    std::vector<double> fractions;
    const auto reports = reportsOfClass<AFXPrepareResourcesForAppReport>(
        [&](const AFXPrepareResourcesForAppReport& report) {
            fractions.push_back(report.fractionCompleted);
        });
    auto report = pf::make<AFXPrepareResourcesForAppReport>();
    report->fractionCompleted = 0.5;
    // Three reports go in: one of the class with 0.5, a response of another class, and a null.
    // Only 0.5 may be recorded, so the wrong class and null must both be dropped without reaching
    // the handler.
    reports(report);
    reports(pf::make<AFXFetchAppByIDResponse>());  // a service that misbehaves
    reports(nullptr);
    EXPECT_EQ(fractions, std::vector<double>{0.5});
}

}  // namespace
