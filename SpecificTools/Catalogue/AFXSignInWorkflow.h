#pragma once

#include <cstdint>

#include "Platform/Foundation/Error.h"
#include "SpecificTools/Catalogue/AFXRunningApplication.h"
#include "SpecificTools/Customer/AFXCustomer.h"
#include "SpecificTools/Customer/AFXCustomerID.h"
#include "SpecificTools/Environment/AFXEnvironment.h"
#include "SpecificTools/Model/AFXBaseMutableModelObject.h"

// The desktop client's sign-in of a customer, as a snapshot it reports: who, in which
// environment, how far the environment's preparation got, the application that asked for
// it, how it is presented and the last failure. The state and presentation style values are
// the desktop client's.
//
// Thread rule: owned by one queue at a time (its owner's); not synchronised.
class AFXSignInWorkflow : public AFXBaseMutableModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXSignInWorkflow)

public:
    static pf::Ref<AFXSignInWorkflow> make() { return pf::make<AFXSignInWorkflow>(); }

    pf::Ref<AFXCustomerID> customerID_;
    std::uint64_t state_ = 0;
    pf::Ref<AFXEnvironment> environment_;
    pf::Ref<AFXCustomer> customer_;
    double environmentPreparationFractionCompleted_ = 0;
    pf::Ref<AFXRunningApplication> runningApplication_;
    std::int64_t presentationStyle_ = 0;
    pf::Ref<pf::Error> lastError_;

private:
    AFXSignInWorkflow() = default;
};
