/*
 * Tests the queue builders. A parameterised suite runs each QoS value in its table through
 * KTBuildDispatchQueue, in both serial and concurrent forms, and checks the target, QoS,
 * concurrency and label. Other tests cover a given target, the internal queue, posting to the main
 * thread, and the stop on an empty block.
 */
#include "Toolkit/FoundationExtensions/KTDispatch.h"

#include "Platform/Dispatch/RunLoop.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using pf::DispatchQoS;
using pf::DispatchQueue;

// One table row: the raw QoS value passed in and the global queue it should target.
struct PriorityCase {
    int qos;
    DispatchQoS globalQueue;
};

class KTBuildDispatchQueueTest : public testing::TestWithParam<PriorityCase> {};

TEST_P(KTBuildDispatchQueueTest, WithoutTargetTargetsTheGlobalQueueOfMatchingPriority) {
    // Casting from int lets the table include values that are not named classes, such as 21.
    const auto qos = static_cast<DispatchQoS>(GetParam().qos);
    for (const bool concurrent : {false, true}) {
        const auto queue = KTBuildDispatchQueue("worker", qos, nullptr, concurrent);
        EXPECT_EQ(queue->target(), DispatchQueue::global(GetParam().globalQueue));
        EXPECT_EQ(queue->qos(), qos);
        EXPECT_EQ(queue->isConcurrent(), concurrent);
        EXPECT_EQ(queue->label(), "com.brevik.worker");
    }
}

// The name generator turns each row into a test name such as QoS25.
INSTANTIATE_TEST_SUITE_P(QoSClasses, KTBuildDispatchQueueTest,
                         testing::Values(PriorityCase{9, DispatchQoS::background},
                                         PriorityCase{17, DispatchQoS::utility},
                                         PriorityCase{25, DispatchQoS::userInitiated},
                                         PriorityCase{33, DispatchQoS::userInitiated},
                                         PriorityCase{21, DispatchQoS::default_},
                                         PriorityCase{0, DispatchQoS::default_}),
                         [](const auto& info) { return "QoS" + std::to_string(info.param.qos); });

TEST(KTDispatchTest, GivenTargetIsKept) {
    const auto target = DispatchQueue::makeSerial("test.target");
    const auto queue = KTBuildDispatchQueue("child", DispatchQoS::background, target, false);
    EXPECT_EQ(queue->target(), target);
}

TEST(KTDispatchTest, InternalQueueIsASerialUtilityQueue) {
    const auto queue = KTBuildInternalDispatchQueue("services-factory");
    EXPECT_EQ(queue->label(), "com.brevik.services-factory.internal-queue");
    EXPECT_FALSE(queue->isConcurrent());
    EXPECT_EQ(queue->qos(), DispatchQoS::utility);
    EXPECT_EQ(queue->target(), DispatchQueue::global(DispatchQoS::utility));
}

TEST(KTDispatchTest, InteractWithUIRunsTheBlockOnTheMainThread) {
    // The test must start on the main thread because it later runs the main run loop so the posted
    // block can execute.
    ASSERT_TRUE(pf::RunLoop::isMainThread());
    bool ranOnMain = false;
    bool ran = false;
    // The block is posted from a second thread and joined, so it is queued before the main loop
    // runs.
    std::thread([&] {
        KTInteractWithUI([&] {
            ranOnMain = pf::RunLoop::isMainThread();
            ran = true;
        });
    }).join();
    // Runs the main loop until the block sets ran or 30 seconds pass; ran stays false until the
    // loop runs the posted block.
    EXPECT_TRUE(pf::RunLoop::main().runUntil([&] { return ran; },
                                             pf::dispatchTimeAfter(std::chrono::seconds(30))));
    EXPECT_TRUE(ranOnMain);
}

// A null block must stop the process with the parameter-check text.
TEST(KTDispatchDeathTest, InteractWithUINeedsABlock) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(KTInteractWithUI(nullptr), "Invalid parameter not satisfying: block");
}

}  // namespace
