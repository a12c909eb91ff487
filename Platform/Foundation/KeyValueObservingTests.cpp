/*
 * Tests key-value observing on KvoNode, whose properties and dependent keys are registered with
 * PF_DEFINE_CLASS. fullName depends on first and last, and childLabel depends on the dotted path
 * child.label. A Recorder stores every notification so that tests can check their order, options,
 * old and new values, and key paths. The tests cover option handling, dependent keys, dotted paths
 * that relink, removal during delivery, token lifetime and notification under concurrent
 * registration.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Platform/Foundation/Object.h"

namespace pf {
namespace {

class KvoNode : public Object {
    PF_DECLARE_CLASS(KvoNode)

public:
    std::string fullName() const { return first_ + " " + last_; }
    // Returns "none" without a child, which is the last value the dotted-path test expects.
    std::string childLabel() const { return child_ ? child_->label_ : "none"; }

    std::string first_, last_, label_;
    int count_ = 0;
    Ref<KvoNode> child_;
};

PF_DEFINE_CLASS(KvoNode, Object,
    c.property("first", &KvoNode::first_);
    c.property("last", &KvoNode::last_);
    c.property("label", &KvoNode::label_);
    c.property("count", &KvoNode::count_);
    c.property("child", &KvoNode::child_);
    c.readonly("fullName", &KvoNode::fullName);
    c.dependentKey("fullName", {"first", "last"});
    c.readonly("childLabel", &KvoNode::childLabel);
    c.dependentKey("childLabel", {"child.label"});)

struct Seen {
    std::string keyPath;
    Value newValue, oldValue;
    bool prior;
};

// Records every notification it receives.
struct Recorder {
    std::vector<Seen> seen;
    KeyValueObserver observer() {
        // Captures this, so each Recorder is declared before the tokens that use it and outlives
        // them.
        return [this](const Ref<Object>&, const std::string& keyPath, const KeyValueChange& change) {
            seen.push_back({keyPath, change.newValue, change.oldValue, change.isPrior});
        };
    }
};

constexpr auto kNewOld = ObservingOptions::New | ObservingOptions::Old;

TEST(KeyValueObservingTest, DeliversTheOptionsAskedFor) {
    auto node = make<KvoNode>();
    node->count_ = 1;
    Recorder all, bare;
    ObservationToken a = node->addObserver(
        "count", kNewOld | ObservingOptions::Initial | ObservingOptions::Prior, all.observer());
    ObservationToken b = node->addObserver("count", ObservingOptions::None, bare.observer());
    ASSERT_EQ(all.seen.size(), 1u);  // the initial one, with the current value as new
    EXPECT_EQ(all.seen[0].newValue, Value(1));
    EXPECT_TRUE(all.seen[0].oldValue.isNil());

    node->setValueForKey(2, "count");
    // Prior adds one notification before the change and the final one comes after. Both carry old
    // 1 because Old was asked for, and only the final one carries the new value.
    ASSERT_EQ(all.seen.size(), 3u);
    EXPECT_TRUE(all.seen[1].prior);
    EXPECT_EQ(all.seen[1].oldValue, Value(1));
    EXPECT_TRUE(all.seen[1].newValue.isNil());
    EXPECT_FALSE(all.seen[2].prior);
    EXPECT_EQ(all.seen[2].oldValue, Value(1));
    EXPECT_EQ(all.seen[2].newValue, Value(2));

    ASSERT_EQ(bare.seen.size(), 1u);  // no initial, no prior, no values
    EXPECT_TRUE(bare.seen[0].newValue.isNil());
    EXPECT_TRUE(bare.seen[0].oldValue.isNil());

    // No equality check is made before notifying, so a second set of 2 still reaches bare.
    node->setValueForKey(2, "count");  // setting an equal value still notifies
    EXPECT_EQ(bare.seen.size(), 2u);
}

TEST(KeyValueObservingTest, DependentKeysNotifyWithOldAndNewValues) {
    auto node = make<KvoNode>();
    node->first_ = "Ada";
    node->last_ = "Byron";
    Recorder recorder;
    ObservationToken token = node->addObserver("fullName", kNewOld, recorder.observer());
    // Each change of last or first reaches fullName through its dependency child, giving one
    // notification per set. The old value is computed from fullName before the change.
    node->setValueForKey("Lovelace", "last");
    node->setValueForKey("Augusta", "first");
    ASSERT_EQ(recorder.seen.size(), 2u);
    EXPECT_EQ(recorder.seen[0].oldValue, Value("Ada Byron"));
    EXPECT_EQ(recorder.seen[0].newValue, Value("Ada Lovelace"));
    EXPECT_EQ(recorder.seen[1].newValue, Value("Augusta Lovelace"));
    EXPECT_EQ(recorder.seen[1].keyPath, "fullName");
}

TEST(KeyValueObservingTest, DottedPathsFollowTheChainAsItChanges) {
    auto root = make<KvoNode>();
    auto first = make<KvoNode>();
    auto second = make<KvoNode>();
    first->label_ = "one";
    second->label_ = "two";
    root->child_ = first;
    Recorder path, dependent;
    ObservationToken a = root->addObserver("child.label", kNewOld, path.observer());
    ObservationToken b = root->addObserver("childLabel", kNewOld, dependent.observer());

    first->setValueForKey("uno", "label");
    root->setValueForKey(second, "child");
    // first's rest child was cancelled when child became second, so this change produces no
    // notification.
    first->setValueForKey("ignored", "label");  // no longer on the path
    second->setValueForKey("dos", "label");
    // With child nil, linkRest cancels the rest child and the new value of "child.label" is nil,
    // as the last expected pair shows.
    root->setValueForKey(Value(), "child");

    ASSERT_EQ(path.seen.size(), 4u);
    const std::pair<Value, Value> expected[] = {
        {"one", "uno"}, {"uno", "two"}, {"two", "dos"}, {"dos", Value()}};
    // Traced pairs: the label set gives one→uno, the child swap gives uno→two, second's label
    // gives two→dos, and clearing the child gives dos→nil.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(path.seen[i].oldValue, expected[i].first) << i;
        EXPECT_EQ(path.seen[i].newValue, expected[i].second) << i;
    }
    ASSERT_EQ(dependent.seen.size(), 4u);
    EXPECT_EQ(dependent.seen[3].newValue, Value("none"));
}

TEST(KeyValueObservingTest, AnObserverMayRemoveItselfAndOthersWhileBeingNotified) {
    auto node = make<KvoNode>();
    int firstCalls = 0, secondCalls = 0;
    ObservationToken first, second;
    first = node->addObserver("count", ObservingOptions::New,
                              [&](const Ref<Object>&, const std::string&, const KeyValueChange&) {
                                  ++firstCalls;
                                  // Both observations are still in the snapshot being delivered,
                                  // but second is inactive by the time its turn comes, so it is
                                  // never called, and the set to 2 reaches neither.
                                  first.invalidate();
                                  second.invalidate();
                              });
    second = node->addObserver("count", ObservingOptions::New,
                               [&](const Ref<Object>&, const std::string&, const KeyValueChange&) { ++secondCalls; });
    node->setValueForKey(1, "count");
    node->setValueForKey(2, "count");
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
}

TEST(KeyValueObservingTest, TokensStopObservationWhenDestroyedAndOutliveTheObject) {
    Recorder recorder;
    auto node = make<KvoNode>();
    {
        ObservationToken token = node->addObserver("count", ObservingOptions::New, recorder.observer());
        node->setValueForKey(1, "count");
    }
    node->setValueForKey(2, "count");
    EXPECT_EQ(recorder.seen.size(), 1u);

    // With no child, this observation has no rest child to link.
    ObservationToken outliving = node->addObserver("child.count", ObservingOptions::New, recorder.observer());
    // An observation holds only a weak reference to its object, so cancel skips unregistering once
    // the object is gone.
    node.reset();  // the object goes first; the token's later removal must be harmless
    outliving.invalidate();
}

TEST(KeyValueObservingTest, NotifiesOnTheChangingThreadUnderConcurrentChurn) {
    auto node = make<KvoNode>();
    std::atomic<int> notified{0};
    std::atomic<bool> wrongThread{false};
    std::atomic<bool> stop{false};

    std::thread changer([&] {
        const auto me = std::this_thread::get_id();
        ObservationToken token = node->addObserver(
            "count", ObservingOptions::New, [&, me](const Ref<Object>&, const std::string&, const KeyValueChange&) {
                if (std::this_thread::get_id() != me) wrongThread = true;
                ++notified;
            });
        // No observation is registered for label, so these changes find an empty snapshot.
        for (int i = 0; i < 2000; ++i) node->setValueForKey(std::to_string(i), "label");  // unobserved
        for (int i = 0; i < 2000; ++i) node->setValueForKey(i, "count");
        stop = true;
    });
    // Meanwhile other threads keep registering and dropping observers of the same key.
    std::vector<std::thread> churners;
    for (int t = 0; t < 3; ++t) {
        churners.emplace_back([&] {
            while (!stop) {
                // The token dies at the end of each iteration. Registrations and removals
                // therefore race with the changer's snapshots, and these observations may receive
                // will/did calls on the changer's thread.
                ObservationToken token = node->addObserver(
                    "count", ObservingOptions::New | ObservingOptions::Old,
                    [](const Ref<Object>&, const std::string&, const KeyValueChange&) {});
            }
        });
    }
    changer.join();
    for (auto& t : churners) t.join();
    // Only the changer's observer counts, once for each of its 2000 count changes.
    EXPECT_EQ(notified.load(), 2000);
    EXPECT_FALSE(wrongThread.load());
}

}  // namespace
}  // namespace pf
