#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Foundation/Object.h"

// Who is sending analytics: the application's name and version, a browser-style user
// agent, the screen and language information of a Measurement Protocol hit, and the user's
// identifier (MD5 of the machine's identity and the login name). Each value is worked out
// once, on first use, under a lock, and kept. Nothing here reads what only root may read,
// so a user has one identifier whether a program of theirs runs with privileges or not.
//
// Screens: this layer has none. A window system front end may install a provider of the
// screen's and the main window's sizes; without one (or without a screen) both read 0x0.
// Thread rule: thread-safe.
class AFXAnalyticsIdentification : public pf::Object {
    PF_DECLARE_CLASS(AFXAnalyticsIdentification)

public:
    struct ScreenSizes {
        double screenWidth = 0, screenHeight = 0;
        double windowWidth = 0, windowHeight = 0;
    };
    using ScreenSizesProvider = std::function<std::optional<ScreenSizes>()>;

    static pf::Ref<AFXAnalyticsIdentification> make(std::string applicationName);

    const std::string& applicationName() const { return applicationName_; }
    // The main bundle's "CFBundleVersion", or "Unknown".
    std::string applicationVersion() const;
    // "<name>/<version> (X11; Linux <machine architecture>)".
    std::string userAgentString() const;
    // "&sr=<w>x<h>&vp=<w>x<h>&ul=<first preferred language>"; read afresh on each call.
    std::string systemInfo() const;
    // The machine's identity: KTSystemInfo's hardware UUID (from the machine id, which every
    // user can read), "" when there is none.
    std::string systemIdentifier() const;
    std::string userIdentifier() const;
    std::string primaryMACAddress() const;

    void setScreenSizesProvider(ScreenSizesProvider provider);

    // The computations behind the cached values.
    static std::string userAgentStringFor(std::string_view name, std::string_view version, std::string_view architecture);
    static std::string systemInfoFor(const std::optional<ScreenSizes>& sizes, std::string_view language);
    static std::string userIdentifierFor(const std::string& systemIdentifier,
                                         const std::string& loginName);

private:
    AFXAnalyticsIdentification() = default;
    const std::string& cached(std::optional<std::string>& slot, const std::function<std::string()>& compute) const;

    std::string applicationName_;
    mutable std::mutex mutex_;
    mutable std::optional<std::string> applicationVersion_;  // guarded by mutex_
    mutable std::optional<std::string> userAgent_;           // guarded by mutex_
    mutable std::optional<std::string> systemIdentifier_;    // guarded by mutex_
    mutable std::optional<std::string> userIdentifier_;      // guarded by mutex_
    mutable std::optional<std::string> MACAddress_;          // guarded by mutex_
    ScreenSizesProvider screenSizes_;                         // guarded by mutex_
};
