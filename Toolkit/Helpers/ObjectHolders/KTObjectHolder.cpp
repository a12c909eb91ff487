/*
 * Implements KTObjectHolder's three factories and its identity-based equality, hash and
 * description. Each factory asserts that the object is non-null, then makes the matching subclass.
 * Equality and hash depend only on identity(), so holders of different kinds for one object are
 * interchangeable as set members.
 */
#include "Toolkit/Helpers/ObjectHolders/KTObjectHolder.h"

#include <functional>

#include "Platform/Foundation/Format.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/Helpers/ObjectHolders/KTStrongObjectHolder.h"
#include "Toolkit/Helpers/ObjectHolders/KTUnownedObjectHolder.h"
#include "Toolkit/Helpers/ObjectHolders/KTWeakObjectHolder.h"

PF_DEFINE_CLASS(KTObjectHolder, pf::Object, c.abstract();)

pf::Ref<KTStrongObjectHolder> KTObjectHolder::strongHolderOfObject(const pf::Ref<pf::Object>& object) {
    KT_PARAMETER_ASSERT(object);
    return pf::make<KTStrongObjectHolder>(object);
}

pf::Ref<KTWeakObjectHolder> KTObjectHolder::weakHolderForObject(const pf::Ref<pf::Object>& object) {
    KT_PARAMETER_ASSERT(object);
    return pf::make<KTWeakObjectHolder>(object);
}

pf::Ref<KTUnownedObjectHolder> KTObjectHolder::unownedHolderForObject(const pf::Ref<pf::Object>& object) {
    KT_PARAMETER_ASSERT(object);
    return pf::make<KTUnownedObjectHolder>(object);
}

bool KTObjectHolder::isEqual(const pf::Object& other) const {
    // Any KTObjectHolder subclass qualifies, so a weak holder and a strong holder of one object
    // are equal. A non-holder is never equal.
    const auto* holder = dynamic_cast<const KTObjectHolder*>(&other);
    return holder != nullptr && holder->identity() == identity();
}

std::size_t KTObjectHolder::hash() const {
    // Hashing the same address that isEqual compares keeps equal holders in one bucket.
    return std::hash<const void*>{}(identity());
}

std::string KTObjectHolder::description() const {
    // Prints the holder's own address and the held object's address; the latter stays printable
    // after the object is gone.
    return pf::format("<%@: %p; object = %p>", className(), static_cast<const void*>(this),
                      static_cast<const void*>(identity()));
}
