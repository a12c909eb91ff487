#pragma once

#include "Platform/Foundation/Data.h"
#include "SpecificTools/Customer/AFXCustomer.h"

// A customer sealed for another process, by the scheme of AFXSecureSerialization.h under
// the customer's own key: an obfuscation (the key is in every program), not a protection.
// Thread rule: free functions, safe from any thread.
pf::Data AFXCustomerGetSecureSerialization(const pf::Ref<AFXCustomer>& customer);
pf::Ref<AFXCustomer> AFXCustomerMakeFromSecureSerialization(const pf::Data& data);
