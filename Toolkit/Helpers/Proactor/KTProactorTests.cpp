/*
 * Exercises a proactor owned by a test delegate, with the work and the results handed to the test
 * thread through inboxes. This lets each test complete runs by hand and check order, counts and
 * queues. The fixture's group handler never completes anything itself; the test takes the started
 * action and calls complete() on it.
 */
#include "Toolkit/Helpers/Proactor/KTProactor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Toolkit/Helpers/MethodTable/KTMethodTable.h"
#include "Toolkit/Helpers/Proactor/KTProactorAction.h"
#include "Toolkit/Helpers/Proactor/KTProactorDelegate.h"
#include "Toolkit/Helpers/Proactor/KTProactorResult.h"
#include "Toolkit/Helpers/ValueOrError/KTValueOrError.h"

namespace {

pf::DispatchTime patience() {
    return pf::dispatchTimeAfter(std::chrono::seconds(30));
}

// Hands out what other threads put in, waiting for it.
template <class T>
class Inbox {
public:
    // Each put signals once, so each take waits for one item of its own.
    void put(T item) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
        arrived_.signal();
    }
    T take() {
        // On timeout the test records a failure and, with nothing queued, gets a default T instead
        // of hanging.
        if (!arrived_.wait(patience())) ADD_FAILURE() << "nothing arrived";
        std::lock_guard lock(mutex_);
        if (items_.empty()) return T();
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
    }
    // Doesn't wait: the tests use it to check that nothing has arrived yet.
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    std::mutex mutex_;
    std::deque<T> items_;
    pf::DispatchSemaphore arrived_;
};

using Action = pf::Ref<KTProactorAction>;
using Result = pf::Ref<KTProactorResult>;

class KTPXOwner : public pf::Object, public KTProactorDelegate {
public:
    Inbox<Action> handled;
    void findServiceWithAction(const Action& action) { handled.put(action); }

    const KTMethodTable& methodTable() const override {
        // Built once; this name is what the delegate-method group in the tests asks for.
        static const KTMethodTable table = KTMethodTable().add("findServiceWithAction:", &KTPXOwner::findServiceWithAction);
        return table;
    }
};

class KTProactorTest : public ::testing::Test {
protected:
    // The fixture already has queue threads when a death test forks; the threadsafe style handles
    // this by running the test again in a fresh process.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // A group whose work is handed to the test, which completes it.
    pf::Ref<KTProactorGroup> addGroup(const std::string& id, bool automatic = true) {
        return proactor->addGroupWithID(id, automatic, [this](const Action& action) {
            EXPECT_TRUE(KTProactor::invocationQueue()->isCurrent());
            EXPECT_FALSE(action->internalQueue()->isCurrent());
            // runs counts handler calls, which is how the tests see whether a new run started.
            ++runs;
            started.put(action);
        });
    }

    KTProactorAction::CompletionHandler collect() {
        // The internal queue is captured by value so the check still works after a test drops the
        // proactor.
        return [this, internalQueue = proactor->internalQueue()](const Result& result) {
            EXPECT_TRUE(KTProactor::invocationQueue()->isCurrent());
            // The internal queue runs on the same pool: being on the invocation queue alone
            // says nothing about it.
            EXPECT_FALSE(internalQueue->isCurrent());
            results.put(result);
        };
    }

    // owner is declared before proactor, so it is made first and can be handed to
    // KTProactor::make.
    std::shared_ptr<KTPXOwner> owner = pf::make<KTPXOwner>();
    pf::Ref<KTProactor> proactor = KTProactor::make(owner);
    std::atomic<int> runs{0};
    Inbox<Action> started;
    Inbox<Result> results;
};

TEST_F(KTProactorTest, CallersArrivingDuringARunJoinIt) {
    auto group = addGroup("findOrMakeManamenentService");
    group->actionForArgument("svc")->addCompletionHandler(collect());
    // The second handler is added only once the work has started, so it joins that run rather than
    // starting one.
    Action action = started.take();
    group->actionForArgument("svc")->addCompletionHandler(collect());
    action->setObject(217, "serviceOrError");
    action->complete();

    const Result first = results.take();
    const Result second = results.take();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(first->objectForKey("serviceOrError"), pf::Value(217));
    EXPECT_EQ(second->objectForKey("serviceOrError"), pf::Value(217));
    // A snapshot holds the action and delegate strongly, so they compare equal to the originals.
    EXPECT_EQ(first->action(), action);
    EXPECT_EQ(first->delegate(), owner);
}

TEST_F(KTProactorTest, LateCallersGetTheStoredResultUntilReset) {
    auto action = addGroup("makeXPCConnection")->defaultAction();
    action->addCompletionHandler(collect());
    started.take()->setObject("connection", "xpcConnectionOrError");
    action->complete();
    results.take();
    EXPECT_TRUE(action->isCompleted());

    action->addCompletionHandler(collect());
    EXPECT_EQ(results.take()->objectForKey("xpcConnectionOrError"), pf::Value("connection"));
    EXPECT_EQ(runs, 1);

    action->reset();
    action->addCompletionHandler(collect());
    started.take()->complete();
    // After reset the next run starts from a fresh result, so the value stored by the first run is
    // gone.
    EXPECT_TRUE(results.take()->objectForKey("xpcConnectionOrError").isNil());
    EXPECT_EQ(runs, 2);
}

TEST_F(KTProactorTest, ResetRightAfterCompleteServesTheWaitingCallersFirst) {
    auto action = addGroup("detectApps")->defaultAction();
    action->addCompletionHandler(collect());
    Action running = started.take();
    running->setObject(1, "run");
    running->complete();
    // complete and reset are queued in that order, so the waiting handler is served with run one's
    // value before the reset clears it.
    running->reset();
    EXPECT_EQ(results.take()->objectForKey("run"), pf::Value(1));

    action->addCompletionHandler(collect());
    started.take()->complete();
    EXPECT_TRUE(results.take()->objectForKey("run").isNil());
    EXPECT_EQ(runs, 2);
}

TEST_F(KTProactorTest, ResetOnlyAfterFailureCachesSuccess) {
    // The work's own convention: a failure is forgotten at once, a success is kept.
    std::atomic<int> attempt{0};
    std::atomic<int> settled{0};  // runs that have finished, reset included
    auto group = proactor->addGroupWithID("makeXPCConnection", true, [&](const Action& action) {
        ++runs;
        const KTValueOrError<std::string> outcome =
            ++attempt == 1 ? KTValueOrError<std::string>(pf::Error::make("com.quorix.test", 1, "Refused"))
                           : KTValueOrError<std::string>("connection");
        action->setObject(pf::Value(outcome.toObject()), "xpcConnectionOrError");
        action->complete();
        // Only a failure is reset; a success stays completed, and later requests get it without a
        // run.
        if (!outcome.hasValue()) action->reset();
        ++settled;
    });
    std::vector<std::string> outcomes;
    for (int request = 0; request < 3; ++request) {
        group->defaultAction()->addCompletionHandler(collect());
        const auto outcome = KTValueOrError<std::string>::fromObject(results.take()->objectForKey("xpcConnectionOrError"));
        outcomes.push_back(outcome.hasValue() ? outcome.value() : outcome.error()->localizedDescription());
        // A request between complete() and reset() would rightly get the failure again: the
        // next one comes once the work has finished.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The loop gives up after ten seconds and lets the expectations report what went wrong.
        while (settled.load() != runs.load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The first run fails and is reset, the second succeeds, and the third request is served from
    // the stored success: two runs in all.
    EXPECT_EQ(outcomes, (std::vector<std::string>{"Refused", "connection", "connection"}));
    EXPECT_EQ(runs, 2);
}

TEST_F(KTProactorTest, ResetWhileRunningIsIgnored) {
    auto action = addGroup("detectApps")->defaultAction();
    action->addCompletionHandler(collect());
    started.take();
    action->setObject("kept", "value");
    // reset is ignored while running, so the value set before it survives into the result.
    action->reset();
    action->complete();
    EXPECT_EQ(results.take()->objectForKey("value"), pf::Value("kept"));
    EXPECT_TRUE(action->isCompleted());
}

TEST_F(KTProactorTest, CompletionHooksRunOneAfterAnotherBeforeTheHandlers) {
    auto action = addGroup("hooks")->defaultAction();
    Inbox<std::string> hooks;
    action->addCompletionHook([&](const Action& a) {
        EXPECT_TRUE(KTProactor::invocationQueue()->isCurrent());
        a->setObject("first", "hook");
        hooks.put("first");
    });
    action->addCompletionHook([&](const Action& a) {
        EXPECT_EQ(a->objectForKey("hook"), pf::Value("first"));
        hooks.put("second");
    });
    action->addCompletionHandler(collect());
    // This complete() runs only the first hook; the handler waits until both hooks are consumed
    // and a third complete() arrives.
    started.take()->complete();

    EXPECT_EQ(hooks.take(), "first");
    EXPECT_EQ(hooks.size(), 0u);
    EXPECT_EQ(results.size(), 0u);
    action->complete();
    EXPECT_EQ(hooks.take(), "second");
    EXPECT_EQ(results.size(), 0u);
    // Still completing: the hook list is now empty, but no further complete() has come.
    EXPECT_FALSE(action->isCompleted());
    action->complete();
    // The value the first hook stored on the action reaches the handler's snapshot.
    EXPECT_EQ(results.take()->objectForKey("hook"), pf::Value("first"));
}

TEST_F(KTProactorTest, ManualGroupsWaitForStartOrRestart) {
    auto group = addGroup("manual", false);
    for (bool useRestart : {false, true}) {
        auto action = group->actionForArgument(useRestart ? "restart" : "start");
        action->addCompletionHandler(collect());
        action->addCompletionHandler(collect());
        // Give an automatic start every chance to happen: the queued steps are done (each
        // isCompleted() waits for the internal queue) and the work had time to arrive.
        EXPECT_FALSE(action->isCompleted());
        EXPECT_FALSE(action->isCompleted());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Nothing started even though two handlers wait, because the group is manual.
        EXPECT_EQ(started.size(), 0u);
        EXPECT_EQ(results.size(), 0u);
        useRestart ? action->restart() : action->start();
        action->start();  // already running: ignored
        started.take()->complete();
        results.take();
        // Two handlers were added, so one run gives two results.
        results.take();
    }
    EXPECT_EQ(runs, 2);
}

TEST_F(KTProactorTest, RestartAfterCompletionDropsValuesAndHooks) {
    auto action = addGroup("restart")->defaultAction();
    std::atomic<int> hookCalls{0};
    action->addCompletionHook([&](const Action& a) {
        ++hookCalls;
        // The hook calls complete() itself, so the test's single complete() is enough to reach the
        // handler.
        a->complete();
    });
    action->addCompletionHandler(collect());
    started.take()->setObject("old", "value");
    action->complete();
    results.take();

    action->restart();
    Action rerun = started.take();
    // The restart from completed gave the action a fresh result before launching.
    EXPECT_TRUE(rerun->objectForKey("value").isNil());
    action->addCompletionHandler(collect());
    rerun->setObject("new", "value");
    rerun->complete();
    EXPECT_EQ(results.take()->objectForKey("value"), pf::Value("new"));
    // The hook ran only for the first completion, which consumed it.
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(runs, 2);
}

TEST_F(KTProactorTest, ResultValuesAndSnapshots) {
    auto action = addGroup("values")->defaultAction();
    action->setObject("value", "key");
    action->setObject(pf::Value(), "key");
    action->setObject("ignored", "");
    EXPECT_EQ(action->objectForKey("key"), pf::Value("value"));
    action->updateWithBlock([](pf::Dictionary& values) {
        values.set("a", 1);
        values.set("b", 2);
    });
    EXPECT_EQ((*action)["b"], pf::Value(2));
    const auto failure = pf::Error::make("com.quorix.test", 7, "Failed");
    action->setError(failure);
    EXPECT_EQ(action->error(), failure);

    // Each handler gets a snapshot of its own.
    action->addCompletionHandler([&](const Result& result) {
        result->setObject("changed by one handler", "key");
        results.put(result);
    });
    action->addCompletionHandler(collect());
    // Values set before any run are in the initial result made by make(), and launch keeps that
    // result, so both handlers see them.
    started.take()->complete();
    Result one = results.take();
    Result other = results.take();
    // Which handler runs first isn't fixed, so the results are told apart by the changed key.
    if (one->objectForKey("key") != pf::Value("changed by one handler")) std::swap(one, other);
    EXPECT_EQ(other->objectForKey("key"), pf::Value("value"));
    EXPECT_EQ(other->error(), failure);
    // Neither the other snapshot nor the action's own value sees the change.
    EXPECT_EQ(action->objectForKey("key"), pf::Value("value"));
}

TEST_F(KTProactorTest, ActionsAreOnePerGroupAndArgument) {
    auto group = addGroup("findOrMakeManamenentService");
    auto other = addGroup("handleSystemIntegrityViolation");
    // Groups are found by ID, also through operator[]; an unknown ID gives null.
    EXPECT_EQ(proactor->groupWithID("findOrMakeManamenentService"), group);
    EXPECT_EQ((*proactor)["handleSystemIntegrityViolation"], other);
    EXPECT_EQ(proactor->groupWithID("never added"), nullptr);

    EXPECT_EQ(group->defaultAction(), group->actionForArgument(pf::Value()));
    // The default action's argument is the null placeholder, not nil.
    EXPECT_EQ(group->defaultAction()->argument(), pf::Value::null());
    EXPECT_NE(group->defaultAction(), group->actionForArgument("svc"));
    const pf::Value pair(pf::Array{1, 2});
    // Arguments are compared by value: two equal arrays give one action.
    EXPECT_EQ(group->actionForArgument(pair), (*group)[pf::Array({1, 2})]);
    // The same argument in two groups gives two actions.
    EXPECT_NE(group->actionForArgument("svc"), other->actionForArgument("svc"));
    EXPECT_EQ(group->actionForArgument("svc")->groupID(), "findOrMakeManamenentService");
}

TEST_F(KTProactorTest, DelegateHandlerMethodIsCalledWhileTheDelegateLives) {
    auto group = proactor->addGroupWithID("findOrMakeManamenentService", true, "findServiceWithAction:");
    auto action = group->actionForArgument("svc");
    action->addCompletionHandler(collect());
    // The delegate method received the very action the test asked for.
    Action handled = owner->handled.take();
    EXPECT_EQ(handled, action);
    handled->complete();
    results.take();

    // Without its delegate, the group has nobody to run the work.
    std::weak_ptr<KTPXOwner> weakOwner = owner;
    owner.reset();
    // The queue that ran the completion may hold the delegate a moment longer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!weakOwner.expired() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(weakOwner.expired());
    // The action is still completed from the first run; without reset, the new handler would only
    // get that stored result.
    action->reset();
    action->addCompletionHandler(collect());
    const Result orphaned = results.take();  // ends in an error instead of waiting forever
    ASSERT_TRUE(orphaned && orphaned->error());
    // The domain and code are the ones KTProactorWorkerGoneError uses.
    EXPECT_TRUE(orphaned->error()->is(KTProactorErrorDomain, KTProactorErrorCodeWorkerGone));
    EXPECT_EQ(owner, nullptr);
}

TEST_F(KTProactorTest, ARunWhoseProactorIsGoneEndsInAnError) {
    auto group = addGroup("gone", false);
    auto action = group->defaultAction();
    // In a manual group the handler waits without starting the run.
    action->addCompletionHandler(collect());
    EXPECT_FALSE(action->isCompleted());
    pf::WeakRef<KTProactor> weakProactor = proactor;
    proactor.reset();  // the group holds its proactor weakly
    const auto deadline = patience();
    while (!weakProactor.expired() && pf::dispatchTimeNow() < deadline) std::this_thread::yield();
    ASSERT_TRUE(weakProactor.expired());
    // launch finds the group's proactor gone and stores the error, so the handler block never runs
    // and runs stays 0.
    action->start();
    const Result result = results.take();
    ASSERT_TRUE(result && result->error());
    EXPECT_TRUE(result->error()->is(KTProactorErrorDomain, KTProactorErrorCodeWorkerGone));
    EXPECT_EQ(runs, 0);
}

TEST_F(KTProactorTest, ProactorReleasesItsGroupsAndActions) {
    auto action = addGroup("leak")->defaultAction();
    action->addCompletionHandler(collect());
    started.take()->complete();
    Result result = results.take();
    // A snapshot holds the action strongly, so it must be released before the action can be freed.
    result.reset();
    pf::WeakRef<KTProactorAction> weakAction = action;
    pf::WeakRef<KTProactor> weakProactor = proactor;
    action.reset();
    proactor.reset();
    // Queued steps may still hold the action for a moment.
    const auto deadline = patience();
    while (!weakAction.expired() && pf::dispatchTimeNow() < deadline) std::this_thread::yield();
    EXPECT_TRUE(weakProactor.expired());
    // Neither the proactor nor the action is kept alive once the test drops its references and the
    // queued steps have finished.
    EXPECT_TRUE(weakAction.expired());
}

TEST_F(KTProactorTest, ProgrammingErrorsStop) {
    EXPECT_DEATH(KTProactor::make(nullptr), "Invalid parameter not satisfying: delegate");
    addGroup("twice");
    // The expected messages are regular expressions, hence the escaped brackets.
    EXPECT_DEATH(addGroup("twice"), "Invalid parameter not satisfying: !self.groupsByID\\[groupID\\]");
    EXPECT_DEATH(proactor->addGroupWithID("", true, [](const Action&) {}), "Invalid parameter not satisfying: groupID");
    EXPECT_DEATH(proactor->addGroupWithID("empty", true, KTProactor::HandlerBlock()),
                 "Invalid parameter not satisfying: handlerBlock");
    EXPECT_DEATH(proactor->addGroupWithID("unanswered", true, "noSuchMethod:"),
                 "The proactor's delegate has no method noSuchMethod:");
}

}  // namespace
