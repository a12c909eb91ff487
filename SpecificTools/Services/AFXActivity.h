#pragma once

#include <string>

#include "Platform/Foundation/UUID.h"
#include "SpecificTools/Model/AFXBaseModelObject.h"

// A period of work a tier declares, during which the desktop client keeps its services up:
// a new random identifier, the tier's name and the reason. Two activities are the same
// activity when their identifiers are equal.
// Thread rule: immutable once made; shared freely between threads.
class AFXActivity : public AFXBaseModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXActivity)

public:
    static pf::Ref<AFXActivity> make(std::string tierName, std::string reason);

    const pf::UUID& identifier() const { return identifier_; }
    const std::string& tierName() const { return tierName_; }
    const std::string& reason() const { return reason_; }

    bool isEqual(const pf::Object& other) const override;
    std::size_t hash() const override;

private:
    pf::UUID identifier_;
    std::string tierName_;
    std::string reason_;
};
