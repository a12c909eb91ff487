#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Error.h"
#include "SpecificTools/Customer/AFXCustomer.h"
#include "SpecificTools/Environment/AFXEnvironment.h"
#include "Toolkit/Helpers/ValueOrError/KTValueOrError.h"

// The customer signed in to the desktop client on this machine, kept in
// "$XDG_STATE_HOME/Quorix/Customer" in the customer's secure serialization — an obfuscation
// under a key every copy of the program carries, not a protection. Where the session's Secret
// Service answers (pf::SecretService), the customer's auth token is kept there (schema
// kTokenSchema, attribute "customer": the ID's user-defaults key) and the file holds the
// customer without it; elsewhere the token stays in the file, whose mode (0600, set when it
// is made, in a 0700 folder) is then its only protection.
// Signing in asks the environment's customer API for an auth token with the e-mail and
// password, then for the account the token belongs to; only a complete answer replaces the
// customer kept before. Signing out forgets the customer. Each change is announced to the
// programs of the user (AFXDesktopClientAnnouncements), so their services factories follow it.
// Thread rule: free functions, safe from any thread; the callback runs on the URL session's queue.
class AFXSignedInCustomer {
public:
    using CustomerCallback = std::function<void(const KTValueOrError<pf::Ref<AFXCustomer>>&)>;
    static constexpr std::string_view kTokenSchema = "com.quorix.DesktopClient.CustomerToken";

    static std::string storagePath();
    // The customer kept; null when nobody is signed in (or what is kept cannot be read, or
    // its token was given to a Secret Service that does not answer now).
    static pf::Ref<AFXCustomer> current();
    static void signIn(const std::string& email, const std::string& password, const pf::Ref<AFXEnvironment>& environment,
                       CustomerCallback callback);
    // True when nobody is signed in afterwards.
    static bool signOut(pf::Ref<pf::Error>* error = nullptr);

private:
    static bool keep(const pf::Ref<AFXCustomer>& customer, pf::Ref<pf::Error>* error);
};
