/*
 * Checks the notification readers against crafted input. A table of payloads goes straight to
 * AFXAppWorkflowFromChangedNotification. A second test runs a real observer fed by a separate
 * posting centre, mixing forged posts with one genuine post, and checks that only the genuine
 * workflow reaches the handler and that no descriptor stays open. A third shows that the vendor
 * instances reader needs both of its parts to be of the right class. A workflow's fraction marks
 * which workflow a reader returned.
 */
#include "AppsManagement/AFXAppsManagementNotifications.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "SpecificTools/Catalogue/AFXVendorAppInstance.h"
#include "SpecificTools/Interprocess/Tests/InterprocessTestSupport.h"

namespace {

using namespace std::chrono_literals;

// Counts the entries of /proc/self/fd, the descriptors open in this process. Only equality between
// two counts is used, so whatever the listing itself holds open is the same on both sides.
std::size_t openDescriptors() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                      std::filesystem::directory_iterator()));
}

// Builds an Installing workflow whose install URL is path as a directory file URL. The followed
// workflows use fraction 0 and genuine payloads use 0.5, so the fraction shows which one a reader
// returned.
pf::Ref<AFXAppWorkflow> workflowOf(std::int64_t appID, const std::string& path, double fraction) {
    auto workflow =
        AFXAppWorkflow::makeWithAppIDInstallURL(appID, pf::URL::fileURLWithPath(path, true));
    workflow->setState(AFXAppWorkflowState::Installing);
    workflow->setFractionCompleted(fraction);
    return workflow;
}

// The payload goes in only when it is not nil, so passing pf::Value() gives a notification without
// the workflow key: the "no workflow" case.
pf::DistributedNotification workflowNotification(const pf::Value& payload,
                                                 const std::string& object) {
    pf::DistributedNotification notification{
        std::string(AFXAppsManagementAppWorkflowChangedNotification), object, {}};
    if (!payload.isNil())
        notification.userInfo.set(
            pf::Value(std::string(AFXAppsManagementAppWorkflowChangedNotificationWorkflowKey)),
            payload);
    return notification;
}

pf::Value archived(const pf::Value& root) {
    return pf::Value(pf::KeyedArchiver::archivedData(root));
}

// Anyone of the user may post the workflow notification with any object and payload: only a
// workflow of the followed app counts.
TEST(AFXAppsManagementNotificationsTest,
     AWorkflowNotificationCountsOnlyAsAWorkflowOfTheFollowedApp) {
    const auto followed = workflowOf(217, "/Applications/Tidewell.app", 0);
    // Every case carries the followed workflow's own object, so the object never decides a case;
    // only the payload does.
    const std::string object = followed->objectForNotification();
    // Same identifier 217 as the followed app but another class, so it must be refused for its
    // class, not for its ID.
    auto impostor = AFXCodedApp::make();
    impostor->identifier_ = 217;
    struct Case {
        const char* what;
        pf::DistributedNotification notification;
        bool taken;
    };
    // Only the first case is taken. The third case shows that a matching app ID is not enough when
    // the bundle path differs. The container case shows that the workflow must be the archive's
    // root.
    const Case cases[] = {
        {"the followed app's workflow",
         workflowNotification(
             archived(pf::Value(workflowOf(217, "/Applications/Tidewell.app", 0.5))), object),
         true},
        {"another app's workflow under the followed object",
         workflowNotification(archived(pf::Value(workflowOf(99, "/Applications/Other.app", 0.5))),
                              object),
         false},
        {"the same app ID at another bundle",
         workflowNotification(archived(pf::Value(workflowOf(217, "/tmp/Tidewell.app", 0.5))),
                              object),
         false},
        {"another class", workflowNotification(archived(pf::Value(impostor)), object), false},
        {"a workflow inside a container",
         workflowNotification(archived(pf::Value(pf::Array{
                                  pf::Value(workflowOf(217, "/Applications/Tidewell.app", 1))})),
                              object),
         false},
        {"bytes that are no archive",
         workflowNotification(pf::Value(pf::Data::fromString("not an archive")), object), false},
        {"a string instead of data", workflowNotification(pf::Value("workflow"), object), false},
        {"no workflow", workflowNotification(pf::Value(), object), false},
    };
    for (const Case& c : cases) {
        const auto workflow = AFXAppWorkflowFromChangedNotification(c.notification, *followed);
        // For a taken case, the fraction 0.5 proves the returned workflow is the payload's, since
        // the followed one has 0.
        EXPECT_EQ(workflow != nullptr, c.taken) << c.what;
        if (workflow) {
            EXPECT_EQ(workflow->fractionCompleted(), 0.5) << c.what;
        }
    }
}

// The same between two notification centres: forged posts reach the observer before the
// genuine one (one poster's notifications arrive in order) and none of them is handed on.
TEST(AFXAppsManagementNotificationsTest, ForgedWorkflowPostsAreIgnoredByTheObserver) {
    afx::test::RuntimeSandbox sandbox;
    const auto followed = workflowOf(217, "/Applications/Tidewell.app", 0);
    std::mutex mutex;
    std::vector<pf::Ref<AFXAppWorkflow>> received;
    pf::DispatchSemaphore arrived;
    {
        // Two centres stand for two processes. They and the token declared after them are
        // destroyed at the end of this block, token first, while the mutex, vector and semaphore
        // the handler captures by reference are still alive.
        pf::DistributedNotificationCenter observer;
        pf::DistributedNotificationCenter poster;
        // The handler runs on the global queue, hence the mutex around received and the semaphore
        // that tells the test thread.
        const auto token = AFXObserveAppWorkflowChanges(
            followed, pf::DispatchQueue::global(),
            [&](const pf::Ref<AFXAppWorkflow>& workflow) {
                {
                    std::lock_guard lock(mutex);
                    received.push_back(workflow);
                }
                arrived.signal();
            },
            observer);
        ASSERT_TRUE(token.isValid());
        // Taken after registration, so descriptors opened to listen are excluded; the count must
        // be unchanged once all four posts are handled.
        const std::size_t descriptors = openDescriptors();

        auto impostor = AFXCodedApp::make();
        impostor->identifier_ = 217;
        const auto post = [&](const pf::Value& payload) {
            pf::Dictionary userInfo;
            userInfo.set(
                pf::Value(std::string(AFXAppsManagementAppWorkflowChangedNotificationWorkflowKey)),
                payload);
            ASSERT_TRUE(poster.post(AFXAppsManagementAppWorkflowChangedNotification,
                                    followed->objectForNotification(), userInfo, true));
        };
        // Three forged posts come before the genuine one: a coded app with the followed ID,
        // another app's workflow, and bytes that are no archive. Because one poster's posts arrive
        // in order, the first workflow handed on must be the genuine 217 at 0.5. Any forged one
        // passed on would become received[0] or raise the size.
        post(archived(pf::Value(impostor)));
        post(archived(pf::Value(workflowOf(99, "/Applications/Other.app", 0.9))));
        post(pf::Value(pf::Data::fromString("garbage")));
        ASSERT_TRUE(AFXPostAppWorkflowChangedNotification(
            workflowOf(217, "/Applications/Tidewell.app", 0.5), nullptr, poster));

        // Waits up to 60 seconds for the first handler call; a timeout fails the test instead of
        // hanging it.
        ASSERT_TRUE(arrived.wait(pf::dispatchTimeAfter(60s)));
        std::lock_guard lock(mutex);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0]->appID(), 217);
        EXPECT_EQ(received[0]->fractionCompleted(), 0.5);
        EXPECT_EQ(openDescriptors(), descriptors);
    }
}

TEST(AFXAppsManagementNotificationsTest,
     VendorInstancesAreReadOnlyAsAnAppAndASetOfVendorInstances) {
    // A real directory for the vendor instance's URL, made before the instance and removed at the
    // end of the test.
    const std::string bundle =
        (std::filesystem::temp_directory_path() / "qx-vendor-instances-test.app").string();
    std::filesystem::create_directories(bundle);
    auto app = AFXCodedApp::make();
    app->identifier_ = 217;
    const auto instance = AFXVendorAppInstance::makeWithAppIDURLAppVersionID(
        217, pf::URL::fileURLWithPath(bundle, true), "1.0", "1");
    ASSERT_TRUE(instance);
    const auto notification = [&](const pf::Value& appPayload, const pf::Value& instancesPayload) {
        pf::DistributedNotification n{
            std::string(AFXAppsManagementAppVendorInstancesChangedNotification), std::nullopt, {}};
        n.userInfo.set(
            pf::Value(std::string(AFXAppsManagementAppVendorInstancesChangedNotificationAppKey)),
            appPayload);
        n.userInfo.set(
            pf::Value(std::string(
                AFXAppsManagementAppVendorInstancesChangedNotificationVendorInstancesKey)),
            instancesPayload);
        return n;
    };
    const auto genuine = AFXAppVendorInstancesFromChangedNotification(
        notification(archived(pf::Value(app)), archived(pf::Value(pf::Set{pf::Value(instance)}))));
    ASSERT_TRUE(genuine.app);
    EXPECT_EQ(genuine.app->identifier_, 217);
    EXPECT_EQ(genuine.vendorInstances.size(), 1u);

    // An instance under the app key is refused, even though the empty set is itself readable.
    EXPECT_FALSE(AFXAppVendorInstancesFromChangedNotification(
                     notification(archived(pf::Value(instance)), archived(pf::Value(pf::Set{}))))
                     .app);
    // The right app but a set holding an app instead of a vendor instance: the set's members are
    // checked too, and the whole result is empty.
    EXPECT_FALSE(
        AFXAppVendorInstancesFromChangedNotification(
            notification(archived(pf::Value(app)), archived(pf::Value(pf::Set{pf::Value(app)}))))
            .app);
    std::filesystem::remove_all(bundle);
}

}  // namespace
