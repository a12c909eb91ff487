#pragma once

#include <string>

#include "Platform/Foundation/Dictionary.h"
#include "SpecificTools/Environment/AFXEnvironmentID.h"
#include "SpecificTools/Model/AFXBaseModelObject.h"

// A store account within one environment: its e-mail address and the environment's ID.
// Thread rule: immutable; shared freely between threads.
class AFXCustomerID : public AFXBaseModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXCustomerID)

public:
    static pf::Ref<AFXCustomerID> make(std::string accountName, pf::Ref<AFXEnvironmentID> environmentID);
    // From the user-defaults form; null without "accountName" or "environment".
    static pf::Ref<AFXCustomerID> makeWithUserDefaultsValue(const pf::Dictionary& value);

    const std::string& accountName() const { return accountName_; }
    const pf::Ref<AFXEnvironmentID>& environmentID() const { return environmentID_; }

    // {"accountName": …, "environment": the environment ID's userDefaultsValue}.
    pf::Dictionary userDefaultsValue() const;
    // "<account name> - <environment's userDefaultsValue>".
    std::string userDefaultsKey() const;

    bool isEqual(const pf::Object& other) const override;
    std::size_t hash() const override;
    std::string description() const override;

private:
    AFXCustomerID() = default;
    std::string accountName_;
    pf::Ref<AFXEnvironmentID> environmentID_;
};
