#pragma once

#include "Platform/Foundation/Error.h"
#include "SpecificTools/Customer/AFXCustomer.h"
#include "SpecificTools/Environment/AFXEnvironment.h"

// What the desktop client tells every program of the user through distributed
// notifications, in the form services factories read (see AFXServicesFactory):
//
//   the current customer changed       customer-secure-data: the sealed customer,
//                                      customer-id-data: the archived customer ID
//                                      (both left out when nobody is signed in any more)
//   the current environment changed    environment-secure-data, environment-id-data
//   a restoration was handled          didRestore: whether the client is whole again
//
// Thread rule: stateless; callable from any thread.
class AFXDesktopClientAnnouncements {
public:
    static bool postCurrentCustomerChanged(const pf::Ref<AFXCustomer>& customer,
                                           pf::Ref<pf::Error>* error = nullptr);
    static bool postCurrentEnvironmentChanged(const pf::Ref<AFXEnvironment>& environment,
                                              pf::Ref<pf::Error>* error = nullptr);
    static bool postSystemIntegrityRestoration(bool didRestore,
                                               pf::Ref<pf::Error>* error = nullptr);
};
