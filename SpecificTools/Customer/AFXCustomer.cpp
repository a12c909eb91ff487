/*
 * Holds a signed-in customer and converts it to and from the user-defaults dictionary. That
 * dictionary leaves out the token, so makeWithToken must be given the token from wherever it is
 * kept. The reflection list drives keyed archiving, with the subscription state written as its
 * stored text through the state transformer. Equality and hash look only at the customer ID.
 */
#include "SpecificTools/Customer/AFXCustomer.h"

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"

// The state is reflected as a string property: the transformer turns 3 into "grace_period" and
// back, and a missing value reads as 0.
KT_DEFINE_REFLECTED_CLASS(AFXCustomer, AFXBaseModelObject,
                          p.property("identifier", &AFXCustomer::identifier_);
                          p.property("backendID", &AFXCustomer::backendID_);
                          p.property("token", &AFXCustomer::token_);
                          p.property("subscriptionState", &AFXCustomer::subscriptionState_,
                                     {.objectClasses = {&pf::Class::string},
                                      .defaultValue = 0,
                                      .valueTransformer = AFXCustomerSubscriptionStateValueTransformer()});
                          p.property("subscriptionExpirationDate", &AFXCustomer::subscriptionExpirationDate_);
                          p.property("startNotificationDate", &AFXCustomer::startNotificationDate_);
                          p.property("gracePeriodExpirationDate", &AFXCustomer::gracePeriodExpirationDate_);
                          p.property("machineInfo", &AFXCustomer::machineInfo_);
                          p.property("hasPaymentInfo", &AFXCustomer::hasPaymentInfo_);)

pf::Ref<AFXCustomer> AFXCustomer::make(Fields fields) {
    auto customer = pf::make<AFXCustomer>();
    customer->identifier_ = std::move(fields.identifier);
    customer->backendID_ = std::move(fields.backendID);
    customer->token_ = std::move(fields.token);
    customer->subscriptionState_ = fields.subscriptionState;
    customer->subscriptionExpirationDate_ = fields.subscriptionExpirationDate;
    customer->startNotificationDate_ = fields.startNotificationDate;
    customer->gracePeriodExpirationDate_ = fields.gracePeriodExpirationDate;
    customer->hasPaymentInfo_ = fields.hasPaymentInfo;
    customer->machineInfo_ = std::move(fields.machineInfo);
    return customer;
}

pf::Ref<AFXCustomer> AFXCustomer::makeWithToken(std::string token, pf::Ref<AFXCustomerID> customerID,
                                                const pf::Dictionary& value) {
    const pf::Value& backendID = value["backendID"];
    const pf::Value& expiration = value["subscriptionExpirationDate"];
    // All three are required. An absent expiration date, a non-string backend ID or a null ID
    // returns null before anything else is read.
    if (!backendID.string() || !expiration.date() || !customerID) return nullptr;
    pf::Ref<AFXMachineInfo> machineInfo;
    // An archive that fails to decode leaves machineInfo null, which the fallback below replaces
    // with the current machine.
    if (const pf::Data* archive = value["machineInfo"].data()) {
        machineInfo = pf::KeyedUnarchiver::unarchivedObject<AFXMachineInfo>(archive->span());
    }
    // The optional dates stay empty when the key is missing or holds no date, unlike the required
    // expiration date.
    auto date = [&](const char* key) {
        const pf::Date* found = value[key].date();
        return found ? std::optional<pf::Date>(*found) : std::nullopt;
    };
    // A missing "subscriptionState" gives an empty text, which matches no stored text and so
    // becomes 0. A missing "hasPaymentInfo" reads as false.
    return make(Fields{std::move(customerID), *backendID.string(), std::move(token),
                       AFXCustomerSubscriptionStateFromStoredText(value["subscriptionState"].stringView()),
                       *expiration.date(), date("startNotificationDate"), date("gracePeriodExpirationDate"),
                       value["hasPaymentInfo"].boolValue(), machineInfo ? machineInfo : AFXMachineInfo::current()});
}

pf::Dictionary AFXCustomer::userDefaultsValue() const {
    // Starts from the ID's own form, so "accountName" and "environment" sit beside the customer
    // fields; the ID must be non-null here.
    pf::Dictionary value = identifier_->userDefaultsValue();
    value.set("backendID", backendID_);
    // A state without a stored text, such as 4, is written as "", which makeWithToken reads back
    // as 0.
    value.set("subscriptionState", AFXCustomerSubscriptionStateStoredText(subscriptionState_).value_or(""));
    if (subscriptionExpirationDate_) value.set("subscriptionExpirationDate", *subscriptionExpirationDate_);
    value.set("hasPaymentInfo", hasPaymentInfo_);
    if (startNotificationDate_) value.set("startNotificationDate", *startNotificationDate_);
    if (gracePeriodExpirationDate_) value.set("gracePeriodExpirationDate", *gracePeriodExpirationDate_);
    // The machine info is stored as keyed-archive data, the form makeWithToken unarchives.
    if (machineInfo_) value.set("machineInfo", pf::KeyedArchiver::archivedData(pf::Value(machineInfo_)));
    return value;
}

bool AFXCustomer::isEqual(const pf::Object& other) const {
    const auto* customer = dynamic_cast<const AFXCustomer*>(&other);
    // Two customers with null IDs are unequal, even to themselves. Otherwise backend ID, token,
    // dates and machine do not count.
    return customer && identifier_ && customer->identifier_ && identifier_->isEqual(*customer->identifier_);
}

std::size_t AFXCustomer::hash() const {
    // Hashing only the ID keeps equal customers hashing alike whatever their other fields hold.
    return identifier_ ? identifier_->hash() : 0;
}
