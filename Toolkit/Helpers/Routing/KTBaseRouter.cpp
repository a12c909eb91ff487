/*
 * Keeps listeners in a set of unowned holders that is built fresh on each add and remove. The set
 * treats two holders of one listener as one entry, as the tests expect. listenToBlock turns each
 * holder back into a live object before calling the block.
 */
#include "Toolkit/Helpers/Routing/KTBaseRouter.h"

#include "Toolkit/Helpers/ObjectHolders/KTObjectHolder.h"
#include "Toolkit/Helpers/ObjectHolders/KTUnownedObjectHolder.h"

PF_DEFINE_CLASS(KTBaseRouter, pf::Object)

pf::Ref<KTBaseRouter> KTBaseRouter::make() {
    return pf::make<KTBaseRouter>();
}

void KTBaseRouter::addListner(const pf::Ref<pf::Object>& listener) {
    listners_.insert(pf::Value(KTObjectHolder::unownedHolderForObject(listener)));
}

void KTBaseRouter::removeListner(const pf::Ref<pf::Object>& listener) {
    listners_.remove(pf::Value(KTObjectHolder::unownedHolderForObject(listener)));
}

void KTBaseRouter::listenToBlock(const std::function<void(const pf::Ref<pf::Object>& listener)>& block) const {
    // The copy lets the block add or remove listeners without disturbing this walk.
    const pf::Set snapshot = listners_;
    for (const pf::Value& entry : snapshot) {
        auto holder = entry.objectAs<KTObjectHolder>();
        // A destroyed listener's holder gives null and is skipped, but its entry stays in the set.
        if (auto listener = holder ? holder->object() : nullptr) block(listener);
    }
}
