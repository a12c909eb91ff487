/*
 * Tests KTStateMachine through a door target that logs every call the machine makes on it. The
 * tests cover the order of handlers and notifications, how the final state is chosen, matching
 * with a nil action or from-state, and the named-method fallback. They also cover reentrant
 * actions, rule changes made by handlers, handles, info copies, rule equality and the assertions
 * on nil input. Several tests compare the door's log with an exact sequence of strings.
 */
#include "Toolkit/Helpers/StateMachine/KTStateMachine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Foundation/Format.h"
#include "Toolkit/Helpers/MethodTable/KTMethodTable.h"
#include "Toolkit/Helpers/StateMachine/KTStateMachineTarget.h"
#include "Toolkit/Helpers/StateMachine/KTStateMachineTransitionInfo.h"

namespace {

using Info = pf::Ref<KTStateMachineTransitionInfo>;

// A target that logs what the machine calls on it. Which named methods it has depends on
// its kind, since a class's method table is fixed.
class KTSMDoor : public pf::Object, public KTStateMachineTarget {
public:
    // Chooses which method table the door reports: no named methods, both forms, or only the
    // user-info form.
    enum class Methods { none, both, infoOnly };
    explicit KTSMDoor(Methods methods = Methods::none) : methods_(methods) {}

    std::vector<std::string> log;
    std::vector<pf::Value> lastAffectedHandles;
    pf::Value lastNotifiedHandle;  // not the info itself: it holds its target strongly
    pf::Value lastNotifiedFromState;

    void openWithTransitionInfo(const Info& info) {
        log.push_back(pf::format("openWithTransitionInfo to=%@ state=%@", info->toState(), info->stateMachine()->state()));
    }
    void openWithInfo(const pf::Value& userInfo) { log.push_back(pf::format("openWithInfo %@", userInfo)); }

    // The tables are static and fixed; the door's kind only chooses among them.
    const KTMethodTable& methodTable() const override {
        static const KTMethodTable both = KTMethodTable()
                                              .add("openWithTransitionInfo:", &KTSMDoor::openWithTransitionInfo)
                                              .add("openWithInfo:", &KTSMDoor::openWithInfo);
        static const KTMethodTable infoOnly = KTMethodTable().add("openWithInfo:", &KTSMDoor::openWithInfo);
        switch (methods_) {
            case Methods::both: return both;
            case Methods::infoOnly: return infoOnly;
            // With Methods::none the door falls back to the base target's table, where the tests
            // expect no open method.
            default: return KTStateMachineTarget::methodTable();
        }
    }

    void stateMachineDidPerformTransiton(const pf::Ref<KTStateMachine>& machine, const Info& info,
                                         const std::vector<pf::Value>& affectedHandles) override {
        // Logged at the end of every step, after all handlers.
        log.push_back(pf::format("notified %@ state=%@", info->action(), machine->state()));
        lastNotifiedHandle = info->handle();
        lastNotifiedFromState = info->fromState();
        lastAffectedHandles = affectedHandles;
    }

private:
    const Methods methods_;
};

class KTStateMachineTest : public ::testing::Test {
protected:
    // The threadsafe style re-runs the test binary for each death test instead of forking from the
    // current state.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // A handler that logs the rule's name with what its info says.
    KTStateMachineTransitionHandler logging(std::string name) {
        // Records each handler's handle so it can be compared with the returned handles and the
        // affected list.
        return [this, name](const Info& info) {
            door->log.push_back(pf::format("%@ to=%@ state=%@", name, info->toState(), info->stateMachine()->state()));
            handlesSeen.push_back(info->handle());
        };
    }

    std::shared_ptr<KTSMDoor> door = pf::make<KTSMDoor>();
    // Every test starts with the door as target and "closed" as the state.
    pf::Ref<KTStateMachine> machine = KTStateMachine::make(door, "closed");
    std::vector<pf::Value> handlesSeen;
};

TEST_F(KTStateMachineTest, MatchingRulesRunInOrderAndAllSeeTheFinalState) {
    struct Case {
        pf::Value firstTo;
        pf::Value secondTo;
        const char* end;
    };
    // With a nil second to-state the first rule's "open" stands; with "ajar" the later rule
    // overrides it.
    for (const Case& c : {Case{"open", {}, "open"}, Case{"open", "ajar", "ajar"}}) {
        door->log.clear();
        handlesSeen.clear();
        machine->setState("closed");
        while (!machine->transitions().empty()) machine->removeTransitionWithHandle(machine->transitions()[0]->handle());
        const pf::Value first = machine->addTransitionOnAction("push", "closed", c.firstTo, logging("first"));
        // This pull rule must neither run nor appear in the log.
        machine->addTransitionOnAction("pull", "closed", "locked", logging("not matching"));
        const pf::Value second = machine->addTransitionOnAction("push", {}, c.secondTo, logging("second"));

        machine->performAction("push");

        EXPECT_EQ(machine->state(), pf::Value(c.end));
        const std::string to = c.end;
        // Both handlers report the final state both as to-state and as current state, and the
        // notification comes last.
        EXPECT_EQ(door->log, (std::vector<std::string>{"first to=" + to + " state=" + to,
                                                       "second to=" + to + " state=" + to,
                                                       "notified push state=" + to}));
        EXPECT_EQ(handlesSeen, (std::vector<pf::Value>{first, second}));
        EXPECT_EQ(door->lastAffectedHandles, handlesSeen);
        // The notified info carries no handle, but its from-state is the state before the step.
        EXPECT_TRUE(door->lastNotifiedHandle.isNil());
        EXPECT_EQ(door->lastNotifiedFromState, pf::Value("closed"));
    }
}

TEST_F(KTStateMachineTest, RuleWithoutActionOrFromStateMatchesEverything) {
    int calls = 0;
    // Nil action, from-state and to-state: the rule matches every action in every state and never
    // moves the state.
    machine->addTransitionOnAction({}, {}, {}, [&](const Info&) { ++calls; });
    machine->performAction("push");
    machine->setState(7);
    // A non-string action with a dictionary user info still matches, and the state stays 7.
    machine->performAction(42, pf::Dictionary{{"k", 1}});
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(machine->state(), pf::Value(7));
}

TEST_F(KTStateMachineTest, UnmatchedActionChangesNothingButIsStillNotified) {
    // The rule only matches in "open", and the machine is "closed".
    machine->addTransitionOnAction("push", "open", "closed", logging("rule"));
    machine->performAction("push");
    EXPECT_EQ(machine->state(), pf::Value("closed"));
    EXPECT_EQ(door->log, (std::vector<std::string>{"notified push state=closed"}));
    EXPECT_TRUE(door->lastAffectedHandles.empty());
}

TEST_F(KTStateMachineTest, RulesWithoutHandlersCallTheTargetsNamedMethods) {
    struct Case {
        KTSMDoor::Methods methods;
        pf::Value action;
        pf::Value userInfo;
        std::vector<std::string> calls;
        bool affected;
    };
    const pf::Dictionary userInfo{{"by", "me"}};
    // With both methods, the transition-info form wins and already sees "ajar". With the info form
    // only, it gets the user info, or nil printed as "(null)". With neither method, or with a
    // numeric action, nothing runs and no handle is affected, yet the state still moves.
    const std::vector<Case> cases{
        {KTSMDoor::Methods::both, "open", userInfo, {"openWithTransitionInfo to=ajar state=ajar"}, true},
        {KTSMDoor::Methods::infoOnly, "open", userInfo, {pf::format("openWithInfo %@", pf::Value(userInfo))}, true},
        {KTSMDoor::Methods::infoOnly, "open", {}, {"openWithInfo (null)"}, true},
        {KTSMDoor::Methods::none, "open", {}, {}, false},
        {KTSMDoor::Methods::both, 5, {}, {}, false},  // numbers never name methods
    };
    for (const Case& c : cases) {
        auto target = pf::make<KTSMDoor>(c.methods);
        auto m = KTStateMachine::make(target, "closed");
        const pf::Value handle = m->addTransitionOnAction(c.action, "closed", "ajar", nullptr);
        m->performAction(c.action, c.userInfo);

        std::vector<std::string> calls = target->log;
        calls.pop_back();  // the notification
        EXPECT_EQ(calls, c.calls) << pf::format("%@", c.action);
        // Matching alone moves the state, whether or not anything runs.
        EXPECT_EQ(m->state(), pf::Value("ajar"));
        EXPECT_EQ(target->lastAffectedHandles,
                  c.affected ? std::vector<pf::Value>{handle} : std::vector<pf::Value>{});
    }
}

TEST_F(KTStateMachineTest, OwnHandlerWinsOverNamedMethods) {
    auto target = pf::make<KTSMDoor>(KTSMDoor::Methods::both);
    auto m = KTStateMachine::make(target, "closed");
    // This rule has its own handler, so neither named method runs, although the door has both.
    m->addTransitionOnAction("open", {}, {}, [&](const Info&) { target->log.push_back("own"); });
    m->performAction("open");
    EXPECT_EQ(target->log, (std::vector<std::string>{"own", "notified open state=closed"}));
}

TEST_F(KTStateMachineTest, HandlerMayPerformActionsReentrantly) {
    // Push from "closed" matches the first two rules and moves to "open". The first handler then
    // performs pull, which matches the third rule, moves to "ajar", runs the inner handler and
    // notifies. Only after that does the second push handler run, its info still saying to=open
    // while the machine is at "ajar".
    machine->addTransitionOnAction("push", "closed", "open", [&](const Info& info) {
        door->log.push_back("outer first");
        info->stateMachine()->performAction("pull");
    });
    machine->addTransitionOnAction("push", "closed", {}, logging("outer second"));
    machine->addTransitionOnAction("pull", "open", "ajar", logging("inner"));

    machine->performAction("push");

    EXPECT_EQ(door->log, (std::vector<std::string>{"outer first", "inner to=ajar state=ajar", "notified pull state=ajar",
                                                   "outer second to=open state=ajar", "notified push state=ajar"}));
}

TEST_F(KTStateMachineTest, HandlersMayChangeTheRulesAndOneShotRulesRemoveThemselves) {
    int oneShot = 0;
    int added = 0;
    machine->addTransitionOnAction("tick", {}, {}, [&](const Info& info) {
        ++oneShot;
        // Removes the rule this handler belongs to, through the handle in its own info copy.
        EXPECT_TRUE(info->removeTransition());
        // Added while the first step's handlers run, after that step's handler list was already
        // fixed.
        info->stateMachine()->addTransitionOnAction("tick", {}, {}, [&](const Info&) { ++added; });
    });
    machine->performAction("tick");
    machine->performAction("tick");
    EXPECT_EQ(oneShot, 1);
    EXPECT_EQ(added, 1);  // added during the first step, so it only ran in the second
}

TEST_F(KTStateMachineTest, RulesFromSeveralStatesHaveTheirOwnHandles) {
    int calls = 0;
    // Nil to-state, so the cycle action never moves the state; setState drives it instead.
    const auto handles = machine->addTransitionOnActionFromStates("cycle", {"closed", "open", "ajar"}, {},
                                                                  [&](const Info&) { ++calls; });
    ASSERT_EQ(handles.size(), 3u);
    EXPECT_NE(handles[0], handles[1]);
    EXPECT_NE(handles[1], handles[2]);
    EXPECT_NE(handles[0], handles[2]);
    EXPECT_EQ(machine->transitions()[1]->fromState(), pf::Value("open"));

    // Removes the "open" rule, so only "closed" and "ajar" still match.
    EXPECT_TRUE(machine->removeTransitionWithHandle(handles[1]));
    // A random handle matches no rule.
    EXPECT_FALSE(machine->removeTransitionWithHandle(pf::Value(pf::UUID::random())));
    EXPECT_EQ(machine->transitions().size(), 2u);
    for (const char* state : {"closed", "open", "ajar"}) {
        machine->setState(state);
        machine->performAction("cycle");
    }
    EXPECT_EQ(calls, 2);
}

TEST_F(KTStateMachineTest, WithoutTargetOnlyOwnHandlersRunAndNobodyIsNotified) {
    auto target = pf::make<KTSMDoor>(KTSMDoor::Methods::both);
    auto m = KTStateMachine::make(target, "closed");
    int own = 0;
    // This rule has no handler, and with the door gone nothing can call its named methods; the
    // rule still moves the state to "ajar".
    m->addTransitionOnAction("open", {}, "ajar", nullptr);
    m->addTransitionOnAction("open", {}, {}, [&](const Info& info) {
        ++own;
        EXPECT_EQ(info->target(), nullptr);
    });
    std::weak_ptr<KTSMDoor> weakTarget = target;
    // Only the machine's weak reference remains, so the door is destroyed before the step.
    target.reset();
    ASSERT_TRUE(weakTarget.expired());
    m->performAction("open");
    EXPECT_EQ(own, 1);
    EXPECT_EQ(m->state(), pf::Value("ajar"));
}

TEST_F(KTStateMachineTest, InfoCopiesAreEqualFieldByField) {
    Info seen;
    machine->addTransitionOnAction("push", {}, "open", [&](const Info& info) { seen = info; });
    machine->performAction("push", pf::Dictionary{{"by", "me"}});
    const Info copy = seen->copy();
    // The copy is a different object, compared here by pointer, with every field equal.
    EXPECT_NE(copy, seen);
    EXPECT_EQ(copy->target(), seen->target());
    // The info points back at the machine that performed the step.
    EXPECT_EQ(copy->stateMachine(), machine);
    EXPECT_EQ(copy->handle(), seen->handle());
    EXPECT_EQ(copy->action(), pf::Value("push"));
    EXPECT_EQ(copy->fromState(), pf::Value("closed"));
    EXPECT_EQ(copy->toState(), pf::Value("open"));
    EXPECT_EQ(copy->userInfo(), pf::Value(pf::Dictionary{{"by", "me"}}));
}

TEST_F(KTStateMachineTest, TransitionsCompareByActionAndStatesOnly) {
    machine->addTransitionOnAction("push", {}, "open", nullptr);
    machine->addTransitionOnAction("push", {}, "open", logging("other handler"));
    machine->addTransitionOnAction("push", "closed", "open", nullptr);
    const auto& rules = machine->transitions();
    // Equal action, from-state and to-state make rules equal with equal hashes, even when their
    // handlers and handles differ.
    EXPECT_TRUE(rules[0]->isEqual(*rules[1]));
    EXPECT_EQ(rules[0]->hash(), rules[1]->hash());
    EXPECT_NE(rules[0]->handle(), rules[1]->handle());
    // Differs only in the from-state: nil against "closed".
    EXPECT_FALSE(rules[0]->isEqual(*rules[2]));
}

TEST_F(KTStateMachineTest, NilInitialStateOrActionIsAProgrammingError) {
    // Both calls abort with the assertion text naming the parameter.
    EXPECT_DEATH(KTStateMachine::make(door, pf::Value()), "Invalid parameter not satisfying: initialState");
    EXPECT_DEATH(machine->performAction(pf::Value()), "Invalid parameter not satisfying: action");
}

TEST(KTMethodTableDeathTest, NameAndSignatureMustAgree) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The name "open" implies no argument but openWithInfo takes one, so adding it aborts.
    EXPECT_DEATH(KTMethodTable().add("open", &KTSMDoor::openWithInfo),
                 "Method open takes 0 arguments by its name but 1 by its signature");
}

}  // namespace
