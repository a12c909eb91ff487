/*
 * Stores, looks up and removes secrets with libsecret's synchronous calls, opening a fresh
 * connection for each call. Every public method makes a Session, which pushes its own GLib main
 * context, checks that a session bus can be found, connects, and opens a Secret Service proxy;
 * then a Query gives libsecret the schema and attribute table. Each failing step ends through
 * report, which turns an optional GError into an Error of kErrorDomain. On return, Session's
 * destructor drops the proxy and bus, drains its context and pops it.
 */
#include "Platform/Secrets/SecretService.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>

namespace pf {
namespace {

Ref<Error> failure(SecretService::ErrorCode code, std::string description) {
    return Error::make(std::string(SecretService::kErrorDomain), code, std::move(description));
}

// Builds "<action>: <GError message>." or "<action>." and frees the GError, which callers hand
// over. For example, action "Connecting to the session bus" with message "m" gives "Connecting to
// the session bus: m.". Returns false so a step can end with return report(...).
bool report(Ref<Error>* error, SecretService::ErrorCode code, std::string_view action,
            GError* cause) {
    std::string description(action);
    if (cause)
        description += std::string(": ") + cause->message;
    if (cause)
        g_error_free(cause);
    if (error)
        *error = failure(code, description + ".");
    return false;
}

// A non-empty DBUS_SESSION_BUS_ADDRESS is returned as is. Otherwise XDG_RUNTIME_DIR must be
// absolute and its "bus" entry must be a socket, so "/run/user/1000" gives
// "unix:path=/run/user/1000/bus" with the path escaped as a D-Bus address value. Open only tests
// whether a result exists.
std::optional<std::string> sessionBusAddress() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return std::string(address);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/')
        return std::nullopt;
    const std::string socket = std::string(runtime) + "/bus";
    struct stat status {};
    if (::stat(socket.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode))
        return std::nullopt;
    gchar* escaped = g_dbus_address_escape_value(socket.c_str());
    std::string result = std::string("unix:path=") + escaped;
    g_free(escaped);
    return result;
}

// The schema and the attributes of one call, in libsecret's form (the attribute table
// points into `attributes`, which outlives it).
class Query {
public:
    // Both tables hold pointers into the attribute map's strings without copying or freeing them,
    // so the map must outlive the Query. Every attribute is declared a string in the schema.
    Query(std::string_view schemaName, const SecretService::Attributes& attributes)
        : values_(g_hash_table_new(g_str_hash, g_str_equal)) {
        GHashTable* types = g_hash_table_new(g_str_hash, g_str_equal);
        for (const auto& [name, value] : attributes) {
            g_hash_table_insert(types, const_cast<char*>(name.c_str()),
                                GINT_TO_POINTER(SECRET_SCHEMA_ATTRIBUTE_STRING));
            g_hash_table_insert(values_, const_cast<char*>(name.c_str()),
                                const_cast<char*>(value.c_str()));
        }
        schema_ = secret_schema_newv(std::string(schemaName).c_str(), SECRET_SCHEMA_NONE, types);
        g_hash_table_unref(types);
    }
    ~Query() {
        secret_schema_unref(schema_);
        g_hash_table_unref(values_);
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    const SecretSchema* schema() const { return schema_; }
    GHashTable* values() const { return values_; }

private:
    SecretSchema* schema_ = nullptr;
    GHashTable* values_ = nullptr;
};

// The session bus and a proxy of the Secret Service on it, for one call. libsecret speaks
// over GLib's shared session-bus connection; it is held only for the call, so a later call
// connects afresh to whatever bus the environment names then, and it is told not to end the
// process when the bus goes away (GLib's default for that connection).
class Session {
public:
    // The fresh context is this thread's default for the Session's life, so the synchronous GDBus
    // and libsecret calls made meanwhile run on a context of this call alone.
    Session() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
    ~Session() {
        if (service_)
            g_object_unref(service_);
        if (bus_)
            g_object_unref(bus_);
        // What the proxy left queued on our context runs out before the context goes.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool open(Ref<Error>* error) {
        // Looked for first, so that GLib never tries to start a bus of its own.
        if (!sessionBusAddress()) {
            return report(error, SecretService::NoSessionBus,
                          "No session bus is there to ask for the Secret Service", nullptr);
        }
        GError* cause = nullptr;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &cause);
        if (!bus_)
            return report(error, SecretService::NoSessionBus, "Connecting to the session bus",
                          cause);
        // Set before the closed check, so a bus that drops the connection from here on never ends
        // the process.
        g_dbus_connection_set_exit_on_close(bus_, FALSE);
        if (g_dbus_connection_is_closed(bus_)) {
            return report(error, SecretService::NoSessionBus,
                          "The session bus has closed the connection", nullptr);
        }
        service_ = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE,
                                            nullptr, &cause);
        if (!service_)
            return report(error, SecretService::Unavailable, "Reaching the Secret Service", cause);
        // A proxy can exist although nobody owns the Secret Service name, so the owner is asked
        // for; a null owner means no daemon answers.
        gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service_));
        if (owner == nullptr) {
            return report(error, SecretService::Unavailable,
                          "No Secret Service answers on the session bus", nullptr);
        }
        g_free(owner);
        return true;
    }

    ::SecretService* service() const { return service_; }

private:
    GMainContext* context_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    ::SecretService* service_ = nullptr;
};

}  // namespace

bool SecretService::store(std::string_view schema, const Attributes& attributes,
                          std::string_view label, std::string_view secret, Ref<Error>* error) {
    Session session;
    if (!session.open(error))
        return false;
    const Query query(schema, attributes);
    SecretValue* value =
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* cause = nullptr;
    // The label's temporary lives until the statement ends, so its pointer holds for the whole
    // call; the value is released whatever the outcome.
    const gboolean stored = secret_service_store_sync(
        session.service(), query.schema(), query.values(), SECRET_COLLECTION_DEFAULT,
        std::string(label).c_str(), value, nullptr, &cause);
    secret_value_unref(value);
    if (!stored)
        return report(error, Unavailable, "The Secret Service did not store the secret", cause);
    return true;
}

std::optional<std::string> SecretService::lookup(std::string_view schema,
                                                 const Attributes& attributes, Ref<Error>* error) {
    // Cleared first so that a caller seeing nullopt with a null error knows nothing is stored, as
    // opposed to a failure.
    if (error)
        *error = nullptr;
    Session session;
    if (!session.open(error))
        return std::nullopt;
    const Query query(schema, attributes);
    GError* cause = nullptr;
    SecretValue* value = secret_service_lookup_sync(session.service(), query.schema(),
                                                    query.values(), nullptr, &cause);
    // Failure is told by the GError, not the result: a null value without a GError means no secret
    // matched.
    if (cause) {
        report(error, Unavailable, "The Secret Service did not look the secret up", cause);
        return std::nullopt;
    }
    if (!value)
        return std::nullopt;
    gsize length = 0;
    // The length comes with the bytes, so the secret is copied whole, embedded null bytes
    // included, before release.
    const gchar* bytes = secret_value_get(value, &length);
    std::string secret(bytes, length);
    secret_value_unref(value);
    return secret;
}

bool SecretService::remove(std::string_view schema, const Attributes& attributes,
                           Ref<Error>* error) {
    Session session;
    if (!session.open(error))
        return false;
    const Query query(schema, attributes);
    GError* cause = nullptr;
    // Its boolean result is ignored and only an error counts, so removing when nothing matches
    // still returns true.
    secret_service_clear_sync(session.service(), query.schema(), query.values(), nullptr, &cause);
    if (cause)
        return report(error, Unavailable, "The Secret Service did not remove the secret", cause);
    return true;
}

}  // namespace pf
