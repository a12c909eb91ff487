#pragma once

#include <string>

#include "Platform/Foundation/Data.h"
#include "SpecificTools/Customer/AFXCustomerID.h"
#include "SpecificTools/Model/AFXBaseModelObject.h"

// What an account looks like to the user: its ID, the name to show and its picture (the
// image file's bytes, PNG or JPEG, empty when there is none).
// Thread rule: immutable; shared freely between threads.
class AFXCustomerIdentity : public AFXBaseModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXCustomerIdentity)

public:
    static pf::Ref<AFXCustomerIdentity> make(pf::Ref<AFXCustomerID> customerID, std::string name, pf::Data image = {});

    const pf::Ref<AFXCustomerID>& customerID() const { return customerID_; }
    const std::string& name() const { return name_; }
    const pf::Data& image() const { return image_; }

private:
    AFXCustomerIdentity() = default;
    pf::Ref<AFXCustomerID> customerID_;
    std::string name_;
    pf::Data image_;
};
