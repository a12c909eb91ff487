#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Foundation/Set.h"
#include "SpecificTools/Catalogue/AFXAppCollection.h"
#include "SpecificTools/Model/AFXCodedModelObject.h"

// The value form of a collection of catalogue applications: its names, its priority and the
// identifiers of its applications.
//
// Thread rule: owned by one queue at a time (its owner's); not synchronised.
class AFXCodedAppCollection : public AFXCodedModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXCodedAppCollection)

public:
    static pf::Ref<AFXCodedAppCollection> make() { return pf::make<AFXCodedAppCollection>(); }

    const pf::Class* classForManagedInstance() const override;

    bool isEqual(const pf::Object& other) const override { return AFXAppCollectionIsEqual(*this, other); }
    std::size_t hash() const override { return AFXAppCollectionHash(*this); }
    std::string description() const override { return AFXAppCollectionDescription(pf::Object::description(), *this); }

    std::int64_t identifier_ = 0;
    std::optional<std::string> name_;
    std::int64_t priority_ = 0;
    std::optional<std::string> localizedName_;
    pf::Set applicationIDs_;

private:
    AFXCodedAppCollection() = default;
};
