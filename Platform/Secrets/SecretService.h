#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Error.h"

namespace pf {

// Secrets kept by the Secret Service of the user's session (a keyring daemon on the session
// bus), found by a schema name and text attributes. The bus is the one
// $DBUS_SESSION_BUS_ADDRESS names, else the socket "$XDG_RUNTIME_DIR/bus" when there is one;
// nothing is started to provide one. Every call holds the connection only while it runs, so
// a bus that goes away never takes the process with it and a changed environment is
// followed on the next call. Without a bus, or when no Secret Service
// answers on it (or it refuses), calls fail with an error of kErrorDomain: callers fall back
// to keeping the secret themselves.
// Thread rule: stateless; safe from any thread (each call runs GLib on a main context of
// its own, pushed for the call's length).
class SecretService {
public:
    static constexpr std::string_view kErrorDomain = "pf.SecretService";
    enum ErrorCode : std::int64_t {
        NoSessionBus = 1,  // no session bus to reach
        Unavailable = 2,   // no Secret Service on the bus, or it failed or refused
    };
    using Attributes = std::map<std::string, std::string>;

    // Stores `secret` under the attributes in the default collection, replacing the secret
    // stored under the same schema and attributes.
    static bool store(std::string_view schema, const Attributes& attributes, std::string_view label,
                      std::string_view secret, Ref<Error>* error = nullptr);
    // The secret under the schema and attributes; nullopt without error when there is none.
    static std::optional<std::string> lookup(std::string_view schema, const Attributes& attributes,
                                             Ref<Error>* error = nullptr);
    // Removes every secret under the schema and attributes; true when none is left.
    static bool remove(std::string_view schema, const Attributes& attributes,
                       Ref<Error>* error = nullptr);
};

}  // namespace pf
