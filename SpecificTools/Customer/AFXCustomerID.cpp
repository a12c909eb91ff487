/*
 * Identifies an account within one environment and converts it to the user-defaults dictionary, to
 * a defaults key and back. Equality and hash cover both the account name and the environment.
 */
#include "SpecificTools/Customer/AFXCustomerID.h"

#include <functional>

#include "Platform/Foundation/Format.h"

KT_DEFINE_REFLECTED_CLASS(AFXCustomerID, AFXBaseModelObject,
                          p.property("accountName", &AFXCustomerID::accountName_);
                          p.property("environmentID", &AFXCustomerID::environmentID_);)

pf::Ref<AFXCustomerID> AFXCustomerID::make(std::string accountName, pf::Ref<AFXEnvironmentID> environmentID) {
    auto identifier = pf::make<AFXCustomerID>();
    identifier->accountName_ = std::move(accountName);
    identifier->environmentID_ = std::move(environmentID);
    return identifier;
}

pf::Ref<AFXCustomerID> AFXCustomerID::makeWithUserDefaultsValue(const pf::Dictionary& value) {
    const pf::Value& accountName = value["accountName"];
    const pf::Value& environment = value["environment"];
    // Both entries must be strings; a dictionary with only "accountName" gives null.
    if (!accountName.string() || !environment.string()) return nullptr;
    return make(*accountName.string(), AFXEnvironmentID::environmentWithUserDefaultsValue(*environment.string()));
}

pf::Dictionary AFXCustomerID::userDefaultsValue() const {
    return pf::Dictionary{{"accountName", accountName_},
                          {"environment", environmentID_ ? environmentID_->userDefaultsValue() : std::string()}};
}

std::string AFXCustomerID::userDefaultsKey() const {
    // E.g. account "a@b" in an environment whose defaults value is "X" gives the key "a@b - X".
    return pf::format("%@ - %@", accountName_, environmentID_ ? environmentID_->userDefaultsValue() : std::string());
}

bool AFXCustomerID::isEqual(const pf::Object& other) const {
    const auto* identifier = dynamic_cast<const AFXCustomerID*>(&other);
    if (!identifier || identifier->accountName_ != accountName_) return false;
    // A null environment equals only another null one.
    if (!environmentID_ || !identifier->environmentID_) return environmentID_ == identifier->environmentID_;
    return environmentID_->isEqual(*identifier->environmentID_);
}

std::size_t AFXCustomerID::hash() const {
    // Uses the same two parts as isEqual, so equal IDs hash alike.
    return std::hash<std::string>()(accountName_) ^ (environmentID_ ? environmentID_->hash() : 0);
}

std::string AFXCustomerID::description() const {
    return pf::format("Customer %@ at %@", accountName_, environmentID_ ? environmentID_->description() : std::string("(null)"));
}
