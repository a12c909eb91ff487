#pragma once

#include <functional>
#include <string>

#include "Platform/Foundation/Error.h"
#include "SpecificTools/Customer/AFXCustomer.h"
#include "SpecificTools/Environment/AFXEnvironment.h"
#include "Toolkit/Helpers/KTValueOrError.h"

// The customer signed in to the desktop client on this machine, kept sealed (by the
// customer secure serialization) in "$XDG_STATE_HOME/Quorix/Customer", readable by the user only.
// Signing in asks the environment's customer API for an auth token with the e-mail and
// password, then for the account the token belongs to; only a complete answer replaces the
// customer kept before. Signing out forgets the customer. Each change is announced to the
// programs of the user (AFXDesktopClientAnnouncements), so their services factories follow it.
// Thread rule: free functions, safe from any thread; the callback runs on the URL session's queue.
class AFXSignedInCustomer {
public:
    using CustomerCallback = std::function<void(const KTValueOrError<pf::Ref<AFXCustomer>>&)>;

    static std::string storagePath();
    // The customer kept; null when nobody is signed in (or what is kept cannot be read).
    static pf::Ref<AFXCustomer> current();
    static void signIn(const std::string& email, const std::string& password, const pf::Ref<AFXEnvironment>& environment,
                       CustomerCallback callback);
    // True when nobody is signed in afterwards.
    static bool signOut(pf::Ref<pf::Error>* error = nullptr);

private:
    static bool keep(const pf::Ref<AFXCustomer>& customer, pf::Ref<pf::Error>* error);
};
