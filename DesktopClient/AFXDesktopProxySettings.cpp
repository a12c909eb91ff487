/*
 * Finds the desktop's manual proxy settings and exports them as proxy environment variables for
 * this process. applyToThisProcess does nothing if any of the http, https or all proxy variables
 * is already set, in either case. Otherwise it asks GNOME's GSettings first and falls back to
 * KDE's kioslaverc. Each reader yields nothing unless manual mode is chosen and at least one of
 * the https or http proxies is set. Only the values found are exported, and a no-proxy list goes
 * to no_proxy.
 */
#include "DesktopClient/AFXDesktopProxySettings.h"

#include <gio/gio.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "Toolkit/FoundationExtensions/KTLog.h"

namespace {

constexpr const char* kGnomeProxySchema = "org.gnome.system.proxy";
constexpr const char* kProxyVariables[] = {"http_proxy", "https_proxy", "all_proxy",
                                           "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"};

struct GObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Settings = std::unique_ptr<GSettings, GObjectRelease>;

std::string gnomeHostPort(GSettings* parent, const char* child) {
    const Settings settings(g_settings_get_child(parent, child));
    gchar* host = g_settings_get_string(settings.get(), "host");
    const gint port = g_settings_get_int(settings.get(), "port");
    std::string proxy = host && *host && port > 0
                            ? "http://" + std::string(host) + ":" + std::to_string(port)
                            : std::string();
    g_free(host);
    return proxy;
}

// Removes leading and trailing spaces, tabs and carriage returns; text made only of these becomes
// empty.
std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\r");
    const auto last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// "http://host port" or "http://host:port" as KDE writes it; "http://host:port" back.
std::string kdeProxyURL(std::string value) {
    value = trimmed(std::move(value));
    if (value.empty())
        return value;
    if (const auto space = value.rfind(' '); space != std::string::npos)
        value[space] = ':';
    if (value.find("://") == std::string::npos)
        value = "http://" + value;
    return value;
}

// True only when none of the six variables holds a non-empty value.
bool namesNoProxy() {
    for (const char* name : kProxyVariables)
        if (const char* value = std::getenv(name); value && *value)
            return false;
    return true;
}

}  // namespace

std::optional<AFXDesktopProxySettings::Proxy> AFXDesktopProxySettings::gnomeProxy() {
    // Looked up first: GSettings ends the program for a schema that is not installed.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, kGnomeProxySchema, TRUE) : nullptr;
    if (!schema)
        return std::nullopt;
    const Settings settings(g_settings_new_full(schema, nullptr, nullptr));
    g_settings_schema_unref(schema);
    gchar* mode = g_settings_get_string(settings.get(), "mode");
    // Any mode other than "manual" means there is no proxy to apply.
    const bool manual = mode && std::string_view(mode) == "manual";
    g_free(mode);
    if (!manual)
        return std::nullopt;
    Proxy proxy{gnomeHostPort(settings.get(), "https"), gnomeHostPort(settings.get(), "http"), {}};
    // The ignored hosts are joined with commas, e.g. "localhost" and "h" give "localhost,h".
    gchar** ignored = g_settings_get_strv(settings.get(), "ignore-hosts");
    for (gchar** host = ignored; host && *host; ++host)
        proxy.noProxy += (proxy.noProxy.empty() ? "" : ",") + std::string(*host);
    g_strfreev(ignored);
    // Manual mode with no host configured counts as no proxy, which lets applyToThisProcess go on
    // to the KDE file.
    if (proxy.https.empty() && proxy.http.empty())
        return std::nullopt;
    return proxy;
}

std::optional<AFXDesktopProxySettings::Proxy> AFXDesktopProxySettings::kdeProxy(
    const std::string& path) {
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    // Keys count only inside the [Proxy Settings] section; any later section header turns this
    // off. A ProxyType of "1" is taken as manual, and a later ProxyType line overrides an earlier
    // one.
    bool inProxySection = false;
    bool manual = false;
    Proxy proxy;
    for (std::string line; std::getline(in, line);) {
        line = trimmed(line);
        if (line.starts_with("[")) {
            inProxySection = line == "[Proxy Settings]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inProxySection || equals == std::string::npos)
            continue;
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        if (key == "ProxyType")
            manual = value == "1";
        else if (key == "httpsProxy")
            proxy.https = kdeProxyURL(value);
        else if (key == "httpProxy")
            proxy.http = kdeProxyURL(value);
        else if (key == "NoProxyFor")
            proxy.noProxy = value;
    }
    if (!manual || (proxy.https.empty() && proxy.http.empty()))
        return std::nullopt;
    return proxy;
}

// Uses XDG_CONFIG_HOME when it is set and not empty, otherwise HOME/.config. With HOME unset, the
// path becomes "/.config/kioslaverc".
std::string AFXDesktopProxySettings::kdeSettingsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config)
        return std::string(config) + "/kioslaverc";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/kioslaverc";
}

void AFXDesktopProxySettings::applyToThisProcess() {
    // Proxy variables the user already set take precedence over the desktop's settings.
    if (!namesNoProxy())
        return;
    std::optional<Proxy> proxy = gnomeProxy();
    if (!proxy)
        proxy = kdeProxy(kdeSettingsPath());
    if (!proxy)
        return;
    // Only the lowercase names are set, and only for values that were found.
    if (!proxy->https.empty())
        ::setenv("https_proxy", proxy->https.c_str(), 1);
    if (!proxy->http.empty())
        ::setenv("http_proxy", proxy->http.c_str(), 1);
    if (!proxy->noProxy.empty())
        ::setenv("no_proxy", proxy->noProxy.c_str(), 1);
    KT_LOG_INFO("Using the desktop's proxy settings (https: %@, http: %@)", proxy->https,
                proxy->http);
}
