/*
 * Checks that the router keeps one unowned entry per listener, and that a block walk ignores
 * changes made during the walk and skips destroyed listeners.
 */
#include "Toolkit/Helpers/Routing/KTBaseRouter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class KTBRListener : public pf::Object {};

TEST(KTBaseRouterTest, KeepsOneEntryPerListenerWithoutOwningIt) {
    auto router = KTBaseRouter::make();
    auto listener = pf::make<KTBRListener>();
    router->addListner(listener);
    router->addListner(listener);
    EXPECT_EQ(router->listners().size(), 1u);
    // Only the test holds the listener, so the router added no owning reference.
    EXPECT_EQ(listener.use_count(), 1);
    router->removeListner(listener);
    EXPECT_TRUE(router->listners().empty());

    int calls = 0;
    router->listenToBlock([&](const pf::Ref<pf::Object>&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(KTBaseRouterTest, BlockWalksASnapshotAndSkipsListenersThatAreGone) {
    auto router = KTBaseRouter::make();
    auto first = pf::make<KTBRListener>();
    auto second = pf::make<KTBRListener>();
    auto late = pf::make<KTBRListener>();
    {
        auto gone = pf::make<KTBRListener>();
        router->addListner(gone);
    }
    router->addListner(first);
    router->addListner(second);

    std::vector<pf::Ref<pf::Object>> called;
    router->listenToBlock([&](const pf::Ref<pf::Object>& listener) {
        called.push_back(listener);
        // These changes hit the live set, not the snapshot, so both `first` and `second` are still
        // visited. Adding `late` twice leaves one entry.
        router->removeListner(listener);
        router->addListner(late);
    });
    EXPECT_EQ(called, (std::vector<pf::Ref<pf::Object>>{first, second}));
    // The entries for `first` and `second` were removed. The stale entry for `gone` is never
    // pruned.
    EXPECT_EQ(router->listners().size(), 2u);  // the gone listener's entry and `late`
}

}  // namespace
