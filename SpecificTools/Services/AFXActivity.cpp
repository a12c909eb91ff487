/*
 * Makes activities with a fresh random identifier and bases equality and hashing on that
 * identifier alone, so two activities with the same tier name and reason are still different
 * activities.
 */
#include "SpecificTools/Services/AFXActivity.h"

KT_DEFINE_REFLECTED_CLASS(AFXActivity, AFXBaseModelObject,
                          p.property("identifier", &AFXActivity::identifier_);
                          p.property("tierName", &AFXActivity::tierName_);
                          p.property("reason", &AFXActivity::reason_);)

pf::Ref<AFXActivity> AFXActivity::make(std::string tierName, std::string reason) {
    auto activity = pf::make<AFXActivity>();
    activity->identifier_ = pf::UUID::random();
    activity->tierName_ = std::move(tierName);
    activity->reason_ = std::move(reason);
    return activity;
}

bool AFXActivity::isEqual(const pf::Object& other) const {
    const auto* activity = dynamic_cast<const AFXActivity*>(&other);
    // An object of another class is never equal, and tier names and reasons are not compared.
    return activity && activity->identifier_ == identifier_;
}

std::size_t AFXActivity::hash() const {
    return identifier_.hash();
}
