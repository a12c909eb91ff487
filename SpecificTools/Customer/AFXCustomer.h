#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/Dictionary.h"
#include "SpecificTools/Customer/AFXCustomerID.h"
#include "SpecificTools/Customer/AFXMachineInfo.h"
#include "SpecificTools/Customer/AFXCustomerSubscriptionStateValueTransformer.h"
#include "SpecificTools/Model/AFXBaseModelObject.h"

// A signed-in store account: its ID, back-end ID and auth token, its subscription and the
// machine it signed in on. Equal to another customer with an equal ID.
// Thread rule: immutable; shared freely between threads.
class AFXCustomer : public AFXBaseModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXCustomer)

public:
    struct Fields {
        pf::Ref<AFXCustomerID> identifier;
        std::string backendID;
        std::string token;
        std::uint64_t subscriptionState = AFXCustomerSubscriptionStateUndefined;
        std::optional<pf::Date> subscriptionExpirationDate;
        std::optional<pf::Date> startNotificationDate;
        std::optional<pf::Date> gracePeriodExpirationDate;
        bool hasPaymentInfo = false;
        pf::Ref<AFXMachineInfo> machineInfo;
    };
    static pf::Ref<AFXCustomer> make(Fields fields);
    // From a token kept elsewhere, an ID and the user-defaults form; null without
    // "backendID" or "subscriptionExpirationDate". An unknown state text gives 0, a
    // missing or unreadable machine info this machine, no "hasPaymentInfo" false.
    static pf::Ref<AFXCustomer> makeWithToken(std::string token, pf::Ref<AFXCustomerID> customerID,
                                              const pf::Dictionary& userDefaultsValue);

    const pf::Ref<AFXCustomerID>& identifier() const { return identifier_; }
    const std::string& accountName() const { return identifier_->accountName(); }
    const pf::Ref<AFXEnvironmentID>& environmentID() const { return identifier_->environmentID(); }
    const std::string& backendID() const { return backendID_; }
    const std::string& token() const { return token_; }
    std::uint64_t subscriptionState() const { return subscriptionState_; }
    const std::optional<pf::Date>& subscriptionExpirationDate() const { return subscriptionExpirationDate_; }
    const std::optional<pf::Date>& startNotificationDate() const { return startNotificationDate_; }
    const std::optional<pf::Date>& gracePeriodExpirationDate() const { return gracePeriodExpirationDate_; }
    bool hasPaymentInfo() const { return hasPaymentInfo_; }
    const pf::Ref<AFXMachineInfo>& machineInfo() const { return machineInfo_; }

    // The user-defaults form (without the token); made only for customers with a backend
    // ID, an expiration date and a state with a text.
    pf::Dictionary userDefaultsValue() const;

    bool isEqual(const pf::Object& other) const override;
    std::size_t hash() const override;

private:
    AFXCustomer() = default;
    pf::Ref<AFXCustomerID> identifier_;
    std::string backendID_;
    std::string token_;
    std::uint64_t subscriptionState_ = AFXCustomerSubscriptionStateUndefined;
    std::optional<pf::Date> subscriptionExpirationDate_;
    std::optional<pf::Date> startNotificationDate_;
    std::optional<pf::Date> gracePeriodExpirationDate_;
    pf::Ref<AFXMachineInfo> machineInfo_;
    bool hasPaymentInfo_ = false;
};
