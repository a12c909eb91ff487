/*
 * Tests the key-value change brackets on a two-property object. It records, in order, what
 * observers hear for each key: prior notifications as "will", and final ones with their new value
 * as "did".
 */
#include "Toolkit/FoundationExtensions/KTKeyValueChanges.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class KTPair : public pf::Object {
    PF_DECLARE_CLASS(KTPair)

public:
    int first = 0;
    int second = 0;
};
// Registers both fields as properties, which the fixture's addObserver calls rely on.
PF_DEFINE_CLASS(KTPair, pf::Object, c.property("first", &KTPair::first); c.property("second", &KTPair::second);)

// Records "will first", "did second", … as observers hear them.
class KTKeyValueChangesTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* key : {"first", "second"}) {
            // Prior asks for a notification before each change and New for the value after it, so
            // every bracket yields one will event and one did event.
            tokens.push_back(pair->addObserver(key, pf::ObservingOptions::Prior | pf::ObservingOptions::New,
                                               [this](const pf::Ref<pf::Object>&, const std::string& keyPath,
                                                      const pf::KeyValueChange& change) {
                                                   std::string event = change.isPrior ? "will " : "did ";
                                                   // Only did events carry the value, giving entries
                                                   // such as "did 2 second".
                                                   if (!change.isPrior) event += change.newValue.description() + " ";
                                                   heard.push_back(event + keyPath);
                                               }));
        }
    }

    pf::Ref<KTPair> pair = pf::make<KTPair>();
    std::vector<pf::ObservationToken> tokens;
    std::vector<std::string> heard;
};

TEST_F(KTKeyValueChangesTest, BracketsNestWithDidInReverseOrder) {
    changeValuesForKeys(*pair, {"first", "second"}, [&] {
        pair->first = 1;
        pair->second = 2;
    });
    EXPECT_THAT(heard, ::testing::ElementsAre("will first", "will second", "did 2 second", "did 1 first"));
}

// A vector works as well as a braced list, and the order it gives is the order the will events
// follow.
TEST_F(KTKeyValueChangesTest, TakesAnyListOfKeys) {
    const std::vector<std::string> keys = {"second", "first"};
    willChangeValuesForKeys(*pair, keys);
    pair->first = 5;
    didChangeValuesForKeys(*pair, keys);
    // Second was never assigned, so its did event reports 0, and the did events run in reverse:
    // first, then second.
    EXPECT_THAT(heard, ::testing::ElementsAre("will second", "will first", "did 5 first", "did 0 second"));
}

}  // namespace
