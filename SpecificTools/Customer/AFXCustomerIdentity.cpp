/*
 * Builds the immutable identity record. The picture defaults to empty data, and all three fields
 * are reflected for keyed archiving.
 */
#include "SpecificTools/Customer/AFXCustomerIdentity.h"

KT_DEFINE_REFLECTED_CLASS(AFXCustomerIdentity, AFXBaseModelObject,
                          p.property("customerID", &AFXCustomerIdentity::customerID_);
                          p.property("name", &AFXCustomerIdentity::name_);
                          p.property("image", &AFXCustomerIdentity::image_);)

pf::Ref<AFXCustomerIdentity> AFXCustomerIdentity::make(pf::Ref<AFXCustomerID> customerID, std::string name, pf::Data image) {
    auto identity = pf::make<AFXCustomerIdentity>();
    identity->customerID_ = std::move(customerID);
    identity->name_ = std::move(name);
    identity->image_ = std::move(image);
    return identity;
}
