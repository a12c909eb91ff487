// The server base: a serving program that implements none of the apps management operations
// still answers every request of the catalogue exactly once, with the missing-service error
// where the completion carries errors and with the request's empty answer where it does not.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "AppsManagement/AFXAppsManagementServer.h"

namespace {

class BareAppsServer : public AFXAppsManagementServer {
    PF_DECLARE_CLASS(BareAppsServer)
};
PF_DEFINE_CLASS(BareAppsServer, AFXAppsManagementServer)

// Every answer a request got from the server: "error <code>" or the answer's class name.
std::vector<std::string> answersOf(const AFXRequestClassInfo& info, AFXBaseService& server) {
    const auto request =
        std::dynamic_pointer_cast<AFXInterprocessRequest>(info.requestClass->makeInstance());
    if (!request)
        return {"not a request"};
    std::vector<std::string> answers;
    AFXInterprocessRequest::ReportHandler reports;
    if (info.reportClass)
        reports = [&](const pf::Ref<AFXBaseMutableModelObject>&) { answers.push_back("report"); };
    request->performOnService(server, reports, [&](const AFXInterprocessRequest::Result& result) {
        answers.push_back(result.hasValue() ? result.value()->className()
                                            : "error " + std::to_string(result.error()->code()));
    });
    return answers;
}

TEST(AFXAppsManagementServerTest, ABareServerAnswersEveryRequestOnceAsUnsupportedOrEmpty) {
    // Completions that take no error: the request's empty answer.
    const std::map<std::string, std::string> empty = {
        {"AFXFetchResourceDownloadPriorityChangerRequest",
         "AFXFetchResourceDownloadPriorityChangerResponse"},
        {"AFXNoteTeaserDidLaunchRequest", "AFXNoteTeaserDidLaunchResponse"},
        {"AFXNoteAppDidLaunchRequest", "AFXNoteAppDidLaunchResponse"},
        {"AFXUpdateRunningAppsWithAvailableUpdatesRequest",
         "AFXUpdateRunningAppsWithAvailableUpdatesResponse"},
    };
    const auto server = pf::make<BareAppsServer>();
    const auto& catalogue = AFXAppsManagementService::requestClasses();
    ASSERT_EQ(catalogue.size(), 29u);
    for (const auto& info : catalogue) {
        const std::string name = info.requestClass->name();
        const auto answer = empty.find(name);
        const std::string expected = answer != empty.end()
                                         ? answer->second
                                         : "error " + std::to_string(AFXErrorCodeMissingService);
        EXPECT_EQ(answersOf(info, *server), std::vector<std::string>{expected}) << name;
    }
}

}  // namespace
