/*
 * Tests for KTCancellationToken and KTCancellationGroup, run through their public calls.
 * HandlerLog builds cancellation handlers that record their names and lets a test wait until every
 * handler made so far has run. The token tests check three things: cancel takes effect once,
 * handlers run in the order they were added, and a handler added after cancelling still runs. The
 * group tests check when children cancel their group under each policy, that a cancelled group
 * cancels its children, and that nested groups pass a cancellation upward and out to siblings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Dispatch/DispatchGroup.h"
#include "Toolkit/Helpers/Cancellation/KTCancellationGroup.h"
#include "Toolkit/Helpers/Cancellation/KTCancellationManager.h"
#include "Toolkit/Helpers/Cancellation/KTCancellationToken.h"

namespace {

// A 30-second deadline for waits, so a handler that never runs fails the test instead of hanging
// it.
pf::DispatchTime patience() {
    return pf::dispatchTimeAfter(std::chrono::seconds(30));
}

// Records handler calls, which arrive on the global utility queue.
class HandlerLog {
public:
    // The group is entered as soon as the handler is made, so calls() waits for it even before it
    // is registered; each returned function must run exactly once to balance the enter.
    std::function<void()> handler(std::string name) {
        pending_.enter();
        return [this, name] {
            // Handlers must run outside the manager's internal queue, which is what lets a handler
            // call back into tokens without blocking on that queue.
            EXPECT_FALSE(KTCancellationManager::sharedInstance()->internalQueue()->isCurrent());
            {
                // Calls arrive on another queue while the test thread may be reading, so every
                // access goes through mutex_.
                std::lock_guard lock(mutex_);
                calls_.push_back(name);
            }
            pending_.leave();
        };
    }
    // Waits for every handler made so far to have been called.
    std::vector<std::string> calls() {
        // A timeout is reported as a failure, but the calls recorded so far are still returned.
        EXPECT_TRUE(pending_.wait(patience()));
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    // One enter per handler made and one leave per handler run.
    pf::DispatchGroup pending_;
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

TEST(KTCancellationTokenTest, CancelsOnceAndCallsHandlersInOrder) {
    HandlerLog log;
    auto token = KTCancellationToken::make();
    EXPECT_FALSE(token->isCancelled());
    token->addCancellationHandler(log.handler("first"));
    token->addCancellationHandler(log.handler("second"));
    token->cancel();
    // The second cancel must be a no-op; otherwise the log would show each handler twice.
    token->cancel();
    EXPECT_TRUE(token->isCancelled());
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"first", "second"}));

    // The token is already cancelled, so this handler runs at once and is appended after the
    // earlier two.
    token->addCancellationHandler(log.handler("late"));
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"first", "second", "late"}));
}

// The observer should see one change, false to true, even though cancel is called from inside a
// handler on another token.
TEST(KTCancellationTokenTest, IsCancelledIsObservableAndHandlersMayCallBack) {
    auto token = KTCancellationToken::make();
    auto other = KTCancellationToken::make();
    std::vector<std::string> changes;
    auto observation = token->addObserver("isCancelled", pf::ObservingOptions::New | pf::ObservingOptions::Old,
                                          [&](const pf::Ref<pf::Object>&, const std::string&, const pf::KeyValueChange& change) {
                                              changes.push_back(change.oldValue.description() + "->" +
                                                                change.newValue.description());
                                          });
    HandlerLog log;
    // token and other are captured by reference, and done by value so that it can signal the log.
    token->addCancellationHandler([&, done = log.handler("handler")] {
        other->cancel();
        // The token reads as cancelled by the time its own handlers run.
        EXPECT_TRUE(token->isCancelled());
        done();
    });
    token->cancel();
    log.calls();
    EXPECT_TRUE(other->isCancelled());
    // Booleans are described as 0 and 1, so the single false-to-true change reads "0->1".
    EXPECT_EQ(changes, (std::vector<std::string>{"0->1"}));
}

TEST(KTCancellationGroupTest, PolicyDecidesWhenChildrenCancelTheGroup) {
    // With policy 0, one cancelled child cancels the group and its other children; with policy 1,
    // the group waits until both children are cancelled.
    for (unsigned policy : {0u, 1u}) {
        HandlerLog log;
        auto group = KTCancellationGroup::make(policy);
        auto first = KTCancellationToken::make();
        auto second = KTCancellationToken::make();
        group->addChild(first);
        group->addChild(second);
        group->addCancellationHandler(log.handler("group"));

        first->cancel();
        // Streaming the policy labels any failure with the loop iteration that caused it.
        EXPECT_EQ(group->isCancelled(), policy == 0) << policy;
        EXPECT_EQ(second->isCancelled(), policy == 0) << policy;
        second->cancel();
        EXPECT_TRUE(group->isCancelled());
        // In both policies the group's handler runs exactly once.
        EXPECT_EQ(log.calls(), (std::vector<std::string>{"group"}));
    }
}

// A child that is already cancelled when added to an any-child group cancels the group at once,
// and the group then cancels the pending child added before it.
TEST(KTCancellationGroupTest, CancelledChildCancelsAnyChildGroupAtOnce) {
    auto group = KTCancellationGroup::make(KTCancellationGroup::kPolicyAnyChild);
    auto pending = KTCancellationToken::make();
    auto cancelled = KTCancellationToken::make();
    cancelled->cancel();
    group->addChild(pending);
    group->addChild(cancelled);
    EXPECT_TRUE(group->isCancelled());
    EXPECT_TRUE(pending->isCancelled());
}

// Cancelling the group reaches the child it already has and also any child added afterwards.
TEST(KTCancellationGroupTest, CancellingTheGroupCancelsItsChildrenAndLaterOnes) {
    HandlerLog log;
    auto group = KTCancellationGroup::make(1);
    auto child = KTCancellationToken::make();
    child->addCancellationHandler(log.handler("child"));
    group->addChild(child);
    group->addCancellationHandler(log.handler("group"));
    group->cancel();
    EXPECT_TRUE(child->isCancelled());
    auto late = KTCancellationToken::make();
    group->addChild(late);
    EXPECT_TRUE(late->isCancelled());
    auto calls = log.calls();
    // The child's and the group's handlers may arrive in either order, so the names are sorted
    // before comparing.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"child", "group"}));
}

// leaf cancels inner, inner as a child cancels outer, and outer then cancels sibling.
TEST(KTCancellationGroupTest, GroupsNest) {
    auto outer = KTCancellationGroup::make(KTCancellationGroup::kPolicyAnyChild);
    auto inner = KTCancellationGroup::make(KTCancellationGroup::kPolicyAnyChild);
    auto leaf = KTCancellationToken::make();
    auto sibling = KTCancellationToken::make();
    inner->addChild(leaf);
    outer->addChild(inner);
    outer->addChild(sibling);
    leaf->cancel();
    EXPECT_TRUE(inner->isCancelled());  // waits for inner's evaluation
    EXPECT_TRUE(outer->isCancelled());  // and then for outer's
    EXPECT_TRUE(sibling->isCancelled());
}

}  // namespace
