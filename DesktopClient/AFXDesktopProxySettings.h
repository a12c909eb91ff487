#pragma once

#include <optional>
#include <string>

// The proxy the user chose in the desktop's own settings, for an agent that a user service
// manager started without the session's proxy variables: GNOME's "org.gnome.system.proxy"
// settings (manual mode) or KDE's "kioslaverc" ([Proxy Settings], ProxyType=1). Automatic
// configuration scripts are not followed. Loopback traffic never goes through a proxy
// (the URL session sees to that).
//
// Thread rule: the readers are stateless; applyToThisProcess changes the environment, so the
// agent calls it first thing, before any thread starts.
class AFXDesktopProxySettings {
public:
    struct Proxy {
        std::string https;    // "http://host:port", or empty
        std::string http;     // "http://host:port", or empty
        std::string noProxy;  // comma-separated hosts, or empty
        bool operator==(const Proxy&) const = default;
    };

    // GNOME's settings, when their schema is installed and the mode is manual.
    static std::optional<Proxy> gnomeProxy();
    // KDE's settings in the kioslaverc at `path`, when they name a proxy by hand.
    static std::optional<Proxy> kdeProxy(const std::string& path);
    // $XDG_CONFIG_HOME/kioslaverc (or ~/.config/kioslaverc).
    static std::string kdeSettingsPath();

    // When the environment names no proxy at all, sets https_proxy, http_proxy and no_proxy
    // from the desktop's settings (GNOME's first, then KDE's).
    static void applyToThisProcess();
};
