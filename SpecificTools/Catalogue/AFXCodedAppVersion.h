#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Foundation/Array.h"
#include "Platform/Foundation/Date.h"
#include "SpecificTools/Catalogue/AFXAppVersion.h"
#include "SpecificTools/Model/AFXCodedModelObject.h"

// The value form of one version of a catalogue application: its identifier (ordered with
// the version comparator), the version shown to users, its release and the system versions
// it supports. Equal to any version, of either twin, with the same identifier and appID.
//
// Thread rule: owned by one queue at a time (its owner's); not synchronised.
class AFXCodedAppVersion : public AFXCodedModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXCodedAppVersion)

public:
    static pf::Ref<AFXCodedAppVersion> make() { return pf::make<AFXCodedAppVersion>(); }

    const pf::Class* classForManagedInstance() const override;

    // As AFXAppVersionIsEqual and AFXAppVersionHash, read straight from the members.
    bool isEqual(const pf::Object& other) const override;
    std::size_t hash() const override;
    std::string description() const override { return AFXAppVersionDescription(pf::Object::description(), *this); }

    std::int64_t appID_ = 0;
    std::optional<std::string> identifier_;
    std::optional<std::string> uiVersion_;
    std::optional<pf::Date> releaseDate_;
    std::optional<std::string> releaseNotes_;
    std::optional<std::string> minOSVersion_;
    std::optional<std::string> maxOSVersion_;
    std::optional<std::string> libquorixVersion_;
    pf::Array screenshotResourcesIDs_;
    pf::Array keywords_;
    std::int64_t size_ = 0;

private:
    AFXCodedAppVersion() = default;
};
