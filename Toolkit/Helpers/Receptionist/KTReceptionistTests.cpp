/*
 * Exercises KTReceptionist with gtest. A person whose name reads are counted serves as the
 * observed object, and a watcher with selectable method tables stands in for target-action
 * subscribers. The fixture builds start requests whose blocks log the label, the prior and initial
 * flags and old->new values under a mutex, and takeLog drains that log between checks. The tests
 * cover shared registrations, initial and prior callbacks, handler lookup, fan-out over objects
 * and key paths, teardown, address reuse, queue placement and racing starts and stops.
 */
#include "Toolkit/Helpers/Receptionist/KTReceptionist.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/Foundation/Format.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"
#include "Toolkit/Helpers/MethodTable/KTMethodTable.h"
#include "Toolkit/Helpers/MethodTable/KTMethodTarget.h"
#include "Toolkit/Helpers/Receptionist/KTReceptionistChangeInfo.h"
#include "Toolkit/Helpers/Receptionist/KTReceptionistStartSubscriptionRequest.h"

namespace {

// Deadline for semaphore waits, so a callback that never comes fails the test instead of hanging
// it.
pf::DispatchTime patience() {
    return pf::dispatchTimeAfter(std::chrono::seconds(30));
}

// An observed object. Every read of "name" is counted: each platform registration reads
// it twice per change (old and new value), which shows how many registrations there are.
class KTRCPerson : public pf::Object {
    PF_DECLARE_CLASS(KTRCPerson)

public:
    std::string name() const {
        ++nameReads;
        return name_;
    }
    // Goes through changeValueForKey so that observers of "name" are told, which every name test
    // here relies on.
    void setName(std::string name) { changeValueForKey("name", name_, std::move(name)); }

    std::int64_t age = 0;
    std::optional<std::string> nickname;
    // Atomic and mutable so the const getter can count, including reads made on a receptionist's
    // queue.
    mutable std::atomic<int> nameReads{0};

private:
    std::string name_ = "Ann";
};
// Registers the keys for key-value coding: name through its accessors, so that each read is
// counted, and age and nickname as plain fields.
PF_DEFINE_CLASS(KTRCPerson, pf::Object,
                c.property("name", &KTRCPerson::name, &KTRCPerson::setName);
                c.property("age", &KTRCPerson::age);
                c.property("nickname", &KTRCPerson::nickname);)

// A subscriber by target and action; which handler methods it has depends on its kind.
class KTRCWatcher : public pf::Object, public KTMethodTarget {
public:
    enum class Methods { bare, all, objectOnly, custom, none };
    explicit KTRCWatcher(Methods methods) : methods_(methods) {}

    std::vector<std::string> calls;

    void bare() { calls.push_back("bare"); }
    // Formats the null test as a flag, so a call with an object logs "object 1".
    void withObject(const pf::Ref<pf::Object>& object) { calls.push_back(pf::format("object %@", object != nullptr)); }
    void withValues(const pf::Ref<pf::Object>& object, const pf::Value& newValue, const pf::Value& oldValue) {
        calls.push_back(pf::format("all %@ %@ %@", object != nullptr, newValue, oldValue));
    }

    const KTMethodTable& methodTable() const override {
        // The tables are built once and layered: all and objectOnly extend bare, custom extends
        // all and adds the custom action.
        static const KTMethodTable bareTable = KTMethodTable().add("didChangeName", &KTRCWatcher::bare);
        static const KTMethodTable allTable = KTMethodTable(bareTable)
                                                  .add("didChangeNameOfObject:newValue:oldValue:", &KTRCWatcher::withValues)
                                                  .add("didChangeNameOfObject:", &KTRCWatcher::withObject);
        static const KTMethodTable objectTable = KTMethodTable(bareTable).add("didChangeNameOfObject:", &KTRCWatcher::withObject);
        static const KTMethodTable customTable = KTMethodTable(allTable).add("nameChanged:", &KTRCWatcher::withObject);
        switch (methods_) {
            case Methods::bare: return bareTable;
            case Methods::all: return allTable;
            case Methods::objectOnly: return objectTable;
            case Methods::custom: return customTable;
            // none falls back to the base table, which has none of these names, so the
            // receptionist finds no handler.
            default: return KTMethodTarget::methodTable();
        }
    }

private:
    const Methods methods_;
};

using Change = pf::Ref<KTReceptionistChangeInfo>;

class KTReceptionistTest : public ::testing::Test {
protected:
    // Tests here start threads and queues, so death tests use the threadsafe style, which re-runs
    // the test in a fresh child process.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // A start request for the person's name with a block that logs under `label`.
    pf::Ref<KTReceptionistStartSubscriptionRequest> request(const std::string& label, unsigned options) {
        // A single object and a single key path string make exactly one (person, "name") pair.
        auto start = KTReceptionistSubscriptionRequest::requestWithObjectsInfo(person, "name")->buildStartRequest();
        start->setOptions(options);
        start->setChangeBlock([this, label](const Change& change) {
            std::lock_guard lock(mutex);
            // A missing value prints as (null). For example, an initial call logs "name initial
            // (null)->Ann".
            log.push_back(pf::format("%@%@%@ %@->%@", label, change->isPrior() ? " prior" : "",
                                     change->initial() ? " initial" : "", change->oldValue(), change->newValue()));
            changes.push_back(change);
        });
        return start;
    }

    std::vector<std::string> takeLog() {
        std::lock_guard lock(mutex);
        // Emptying the log lets each check see only the entries since the previous one.
        return std::exchange(log, {});
    }

    pf::Ref<KTRCPerson> person = pf::make<KTRCPerson>();
    pf::Ref<KTReceptionist> receptionist = KTReceptionist::make();
    std::mutex mutex;
    std::vector<std::string> log;
    std::vector<Change> changes;
};

// Two blocks on the same pair are called in subscription order but share one platform
// registration, and one stop removes both.
TEST_F(KTReceptionistTest, SubscriptionsShareOneRegistrationAndStopTogether) {
    std::vector<std::string> calls;
    for (const char* label : {"first", "second"}) {
        receptionist->startObservationOfObject(person, "name", [&calls, label](const pf::Ref<pf::Object>& object,
                                                                             const std::string& keyPath,
                                                                             const pf::Value& newValue,
                                                                             const pf::Value& oldValue) {
            calls.push_back(pf::format("%@ %@ %@ %@->%@", label, object->className(), keyPath, oldValue, newValue));
        });
    }
    // Reset after the starts, so only reads caused by the change are counted.
    person->nameReads = 0;
    person->setName("Bob");
    EXPECT_EQ(calls, (std::vector<std::string>{"first KTRCPerson name Ann->Bob", "second KTRCPerson name Ann->Bob"}));
    // Two reads (the old and the new value) mean one registration. Two registrations would read
    // four times.
    EXPECT_EQ(person->nameReads, 2);  // one registration: its old and new value

    receptionist->stopObservationOfObject(person, "name");
    person->nameReads = 0;
    person->setName("Cy");
    EXPECT_EQ(calls.size(), 2u);
    // No reads at all show that the registration itself is gone, not just that the blocks stopped
    // being called.
    EXPECT_EQ(person->nameReads, 0);
}

// With the initial option a block is called at once with no old value and the current value as
// new, and later changes come without the initial flag.
TEST_F(KTReceptionistTest, InitialCallbackCarriesTheCurrentValue) {
    receptionist->performRequest(request("name", KTReceptionistOptionInitial));
    auto nickname = KTReceptionistSubscriptionRequest::requestWithObjectsInfo(person, "nickname")->buildStartRequest();
    nickname->setOptions(KTReceptionistOptionInitial);
    nickname->setChangeBlock([&](const Change& change) { changes.push_back(change); });
    receptionist->performRequest(nickname);

    // Only the name block logs; the nickname block only records its change, which becomes
    // changes[1].
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"name initial (null)->Ann"}));
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes[1]->initial());
    // The empty nickname appears as a null marker in the raw change dictionary, while newValue()
    // turns it into nil.
    EXPECT_TRUE(changes[1]->changeDictionary().newValue.isNull());
    EXPECT_TRUE(changes[1]->newValue().isNil());
    EXPECT_EQ(changes[1]->changeDictionary().kind, pf::KeyValueChange::Kind::Setting);
    EXPECT_EQ(changes[1]->changedObject(), person);

    person->setName("Bob");
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"name Ann->Bob"}));
}

// Subscribers that asked for prior notices get them before the change, last subscriber first, with
// no new value yet. After the change all three get the change in subscription order.
TEST_F(KTReceptionistTest, PriorNotificationsReachOnlyTheirSubscribersLastFirst) {
    receptionist->performRequest(request("A", KTReceptionistOptionPrior));
    receptionist->performRequest(request("B", KTReceptionistOptionPrior));
    receptionist->performRequest(request("C", KTReceptionistOptionNew));
    person->setName("Bob");
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"B prior Ann->(null)", "A prior Ann->(null)", "A Ann->Bob",
                                                   "B Ann->Bob", "C Ann->Bob"}));
}

TEST_F(KTReceptionistTest, ChangedTellsWhetherTheValueDiffers) {
    // Options 0 still notify on every set, including one that stores the same value.
    receptionist->performRequest(request("name", 0));
    person->setName("Ann");
    person->setName("Bob");
    ASSERT_EQ(changes.size(), 2u);
    // Setting "Ann" over "Ann" notifies, but changed() reports that the value did not differ.
    EXPECT_FALSE(changes[0]->changed());
    EXPECT_TRUE(changes[1]->changed());
}

TEST_F(KTReceptionistTest, TargetsAreCalledThroughTheFirstHandlerMethodTheyHave) {
    struct Case {
        KTRCWatcher::Methods methods;
        std::string action;
        // These starts give an initial call, so each case expects two entries. For example, all
        // logs new Ann with no old value first, then Bob over Ann.
        std::vector<std::string> calls;  // initial call, then the change to "Bob"
    };
    // With an empty action the expectations show the fullest signature is chosen: values over
    // object over bare. A named action wins even when the fuller methods exist.
    const std::vector<Case> cases{
        {KTRCWatcher::Methods::bare, "", {"bare", "bare"}},
        {KTRCWatcher::Methods::all, "", {"all 1 Ann (null)", "all 1 Bob Ann"}},
        {KTRCWatcher::Methods::objectOnly, "", {"object 1", "object 1"}},
        {KTRCWatcher::Methods::custom, "nameChanged:", {"object 1", "object 1"}},
    };
    for (const Case& c : cases) {
        auto target = pf::make<KTRCWatcher>(c.methods);
        auto person = pf::make<KTRCPerson>();
        receptionist->startObservationOfObject(person, "name", target, c.action);
        person->setName("Bob");
        EXPECT_EQ(target->calls, c.calls);
        // Clearing each case's person keeps the next case's counts free of earlier subscriptions.
        receptionist->stopAllObservationOfObject(person);
    }
    auto silent = pf::make<KTRCWatcher>(KTRCWatcher::Methods::none);
    // A target with none of the handler methods fails the methodSignature assertion when the
    // observation is started.
    EXPECT_DEATH(receptionist->startObservationOfObject(person, "name", silent),
                 "Invalid parameter not satisfying: methodSignature");
}

// The receptionist must not keep its target alive; the expired weak pointer proves that no other
// reference remains.
TEST_F(KTReceptionistTest, TargetThatIsGoneIsNoLongerCalled) {
    auto target = pf::make<KTRCWatcher>(KTRCWatcher::Methods::bare);
    receptionist->startObservationOfObject(person, "name", target);
    std::weak_ptr<KTRCWatcher> weakTarget = target;
    target.reset();
    ASSERT_TRUE(weakTarget.expired());
    person->setName("Bob");  // must not reach the destroyed target
}

TEST_F(KTReceptionistTest, RequestsFanOutOverObjectsAndKeyPaths) {
    auto other = pf::make<KTRCPerson>();
    std::set<std::string> seen;
    // Two objects times two key paths make four subscriptions. The callbacks seen before any
    // change show that the true argument asks for initial calls.
    receptionist->startObservationOfObject(pf::Array{pf::Value(person), pf::Value(other)}, pf::Set{"name", "age"}, true,
                                           [&](const pf::Ref<pf::Object>& object, const std::string& keyPath,
                                               const pf::Value&, const pf::Value&) {
                                               seen.insert(pf::format("%@ %@", object == person ? "person" : "other", keyPath));
                                           });
    EXPECT_EQ(seen, (std::set<std::string>{"person name", "person age", "other name", "other age"}));

    seen.clear();
    // A nil objects info stops "age" on every observed object, leaving both name subscriptions in
    // place.
    receptionist->stopObservationOfObject(pf::Value(), "age");
    receptionist->stopAllObservationOfObject(pf::make<KTRCPerson>());  // never observed: nothing happens
    // This age change must add nothing to seen, since every age subscription was stopped.
    person->setValueForKey(3, "age");
    other->setName("Bob");
    person->setName("Bob");
    EXPECT_EQ(seen, (std::set<std::string>{"other name", "person name"}));

    seen.clear();
    // Removes the remaining name subscriptions too, so the later change reaches nobody.
    receptionist->stopAllObservations();
    other->setName("Cy");
    EXPECT_TRUE(seen.empty());
}

// Destroying the receptionist must remove its registrations: no log entries and no name reads.
TEST_F(KTReceptionistTest, DestroyingTheReceptionistStopsItsObservations) {
    receptionist->performRequest(request("name", 0));
    receptionist.reset();
    person->nameReads = 0;
    person->setName("Bob");
    EXPECT_TRUE(takeLog().empty());
    EXPECT_EQ(person->nameReads, 0);
}

TEST_F(KTReceptionistTest, AnObjectAtTheAddressOfOneThatWentAwayIsObservedAfresh) {
    // An object released while observed leaves a stale record behind; an object that the
    // allocator then puts at the same address must get registrations of its own. (Objects
    // made with pf::make keep their memory while weakly referenced; these are not.)
    person.reset(new KTRCPerson);
    // The address is kept only to compare with the next allocation.
    const pf::Object* address = person.get();
    receptionist->performRequest(request("old", 0));
    person.reset();
    person.reset(new KTRCPerson);
    // If the address was not reused, the test cannot show anything and is skipped.
    if (person.get() != address) GTEST_SKIP() << "the allocator did not reuse the address";
    receptionist->performRequest(request("new", 0));
    person->setName("Bob");
    // Only "new" is logged: the stale record neither fires nor stops the new object from getting
    // its own registration.
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"new Ann->Bob"}));
}

// With an internal queue, bookkeeping runs asynchronously there, and so do the callbacks.
TEST_F(KTReceptionistTest, InternalQueueRunsBookkeepingAndCallbacks) {
    auto queue = KTBuildInternalDispatchQueue("receptionist-test");
    receptionist = KTReceptionist::makeWithInternalQueue(queue);
    pf::DispatchSemaphore called;
    std::atomic<bool> onQueue{false};
    receptionist->startObservationOfObject(person, "name", [&](const pf::Ref<pf::Object>&, const std::string&,
                                                               const pf::Value&, const pf::Value&) {
        onQueue = queue->isCurrent();
        called.signal();
    });
    // An empty sync block returns only after the queued start has run.
    queue->sync([] {});  // the subscription is in place
    person->setName("Bob");
    ASSERT_TRUE(called.wait(patience()));
    EXPECT_TRUE(onQueue);

    // A start followed by a stop from one thread take effect in that order.
    receptionist->startObservationOfObject(person, "age", [&](const pf::Ref<pf::Object>&, const std::string&,
                                                              const pf::Value&, const pf::Value&) { called.signal(); });
    receptionist->stopObservationOfObject(person, "age");
    // Lets the queued start and then the stop both run, in the order they were issued.
    queue->sync([] {});
    person->setValueForKey(9, "age");
    // Lets any callback that the age change queued run before the poll below.
    queue->sync([] {});
    // A wait with an immediate deadline only polls; false means the age block never ran.
    EXPECT_FALSE(called.wait(pf::dispatchTimeNow()));
}

TEST_F(KTReceptionistTest, ConcurrentQueueGetsTheCallbacks) {
    auto external = KTBuildDispatchQueue("receptionist-callbacks", pf::DispatchQoS::utility, nullptr, true);
    receptionist = KTReceptionist::makeWithConcurrentQueue(external);
    const auto& internal = receptionist->internalQueue();
    // The internal queue is serial, targets the given concurrent queue and is labelled with the
    // receptionist's description.
    EXPECT_EQ(internal->label(), pf::format("com.brevik.%@ internal queue", receptionist->description()));
    EXPECT_EQ(internal->target(), external);
    EXPECT_FALSE(internal->isConcurrent());
    EXPECT_EQ(receptionist->externalQueue(), external);

    pf::DispatchSemaphore called;
    std::vector<std::string> where;
    auto start = request("name", KTReceptionistOptionInitial);
    start->setChangeBlock([&](const Change& change) {
        {
            std::lock_guard lock(mutex);
            where.push_back(pf::format("%@ external=%@ internal=%@", change->initial() ? "initial" : "change",
                                       external->isCurrent(), internal->isCurrent()));
        }
        called.signal();
    });
    receptionist->performRequest(start);
    ASSERT_TRUE(called.wait(patience()));
    person->setName("Bob");
    ASSERT_TRUE(called.wait(patience()));
    std::lock_guard lock(mutex);
    // The initial call runs on the internal queue, and so also counts as the external queue it
    // targets. The later change runs on the external queue only.
    EXPECT_EQ(where, (std::vector<std::string>{"initial external=1 internal=1", "change external=1 internal=0"}));
}

TEST_F(KTReceptionistTest, ConcurrentStartsAndStopsLeaveNoObservationBehind) {
    // Starts and stops of one object and key path race each other from two threads; once
    // both are done and everything is stopped, no registration may be left that still calls.
    auto receptionist = KTReceptionist::make();
    std::atomic<int> calls{0};
    // 300 rounds of 20 starts against 20 stops; go releases both threads together so that they
    // overlap.
    for (int round = 0; round < 300; ++round) {
        auto person = pf::make<KTRCPerson>();
        std::atomic<bool> go{false};
        std::thread starter([&] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < 20; ++i) {
                receptionist->startObservationOfObject(pf::Value(person), pf::Value("name"),
                                                       [&](auto&&...) { calls.fetch_add(1); });
            }
        });
        std::thread stopper([&] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < 20; ++i) receptionist->stopObservationOfObject(pf::Value(person), pf::Value("name"));
        });
        go = true;
        starter.join();
        stopper.join();
        // After the race, a final stop must leave nothing. The change below would then show any
        // leftover registration through calls or name reads.
        receptionist->stopAllObservationOfObject(pf::Value(person));
        calls = 0;
        person->nameReads = 0;
        person->setName("Bea " + std::to_string(round));
        ASSERT_EQ(calls.load(), 0) << "round " << round;
        ASSERT_EQ(person->nameReads.load(), 0) << "round " << round;
    }
}

TEST(KTReceptionistDeathTest, QueuesAreRequired) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both factories assert on a null queue and name the missing parameter.
    EXPECT_DEATH(KTReceptionist::makeWithInternalQueue(nullptr), "Invalid parameter not satisfying: internalQueue");
    EXPECT_DEATH(KTReceptionist::makeWithConcurrentQueue(nullptr), "Invalid parameter not satisfying: concurrentQueue");
}

}  // namespace
