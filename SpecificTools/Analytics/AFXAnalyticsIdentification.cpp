/*
 * Works out, caches and formats the analytics identity values of AFXAnalyticsIdentification. Each
 * cached getter goes through cached(), which fills one optional slot under mutex_ on first use.
 * The static ...For functions hold the pure formatting and hashing, so they can be called without
 * any machine state. A value that depends on another cached value fetches it before entering
 * cached(), because compute runs while mutex_ is held.
 */
#include "SpecificTools/Analytics/AFXAnalyticsIdentification.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Format.h"
#include "Platform/System/Bundle.h"
#include "Platform/System/Digest.h"
#include "Platform/System/Locale.h"
#include "Toolkit/Helpers/SystemInfo/KTSystemInfo.h"

PF_DEFINE_CLASS(AFXAnalyticsIdentification, pf::Object, )

namespace {

// The password entry's name for the real user ID comes first. The USER environment variable is the
// fallback, and "" is returned when neither is there.
std::string loginName() {
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name) return entry->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

}  // namespace

pf::Ref<AFXAnalyticsIdentification> AFXAnalyticsIdentification::make(std::string applicationName) {
    auto identification = pf::make<AFXAnalyticsIdentification>();
    identification->applicationName_ = std::move(applicationName);
    return identification;
}

// Runs compute at most once per slot while holding mutex_. The returned reference points into the
// slot, and callers copy it into their std::string result.
const std::string& AFXAnalyticsIdentification::cached(std::optional<std::string>& slot,
                                                      const std::function<std::string()>& compute) const {
    std::lock_guard lock(mutex_);
    if (!slot) slot = compute();
    return *slot;
}

std::string AFXAnalyticsIdentification::applicationVersion() const {
    return cached(applicationVersion_, [] {
        return pf::Bundle::mainBundle()->stringForInfoDictionaryKey("CFBundleVersion").value_or("Unknown");
    });
}

std::string AFXAnalyticsIdentification::userAgentString() const {
    // Read before cached() takes mutex_. applicationVersion() locks the same non-recursive mutex,
    // so calling it inside the compute lambda would deadlock.
    const std::string version = applicationVersion();
    return cached(userAgent_, [&] {
        utsname names{};
        ::uname(&names);
        return userAgentStringFor(applicationName_, version, names.machine);
    });
}

std::string AFXAnalyticsIdentification::userAgentStringFor(std::string_view name, std::string_view version,
                                                           std::string_view architecture) {
    // For example, name "Store", version "1.2" and machine "x86_64" give "Store/1.2 (X11; Linux
    // x86_64)".
    return pf::format("%@/%@ (X11; Linux %@)", name, version, architecture);
}

std::string AFXAnalyticsIdentification::systemInfo() const {
    ScreenSizesProvider provider;
    {
        std::lock_guard lock(mutex_);
        // Only the copy is made under the lock. The provider is called afterwards, so it may
        // itself call setScreenSizesProvider without deadlocking.
        provider = screenSizes_;
    }
    const std::vector<std::string> languages = pf::preferredLanguages();
    return systemInfoFor(provider ? provider() : std::nullopt, languages.empty() ? "" : languages.front());
}

std::string AFXAnalyticsIdentification::systemInfoFor(const std::optional<ScreenSizes>& sizes, std::string_view language) {
    const ScreenSizes shown = sizes.value_or(ScreenSizes{});
    // %.0f rounds each size to whole pixels. A 1440x900 screen with no window and language "en"
    // gives "&sr=1440x900&vp=0x0&ul=en"; no sizes at all give zeros.
    return pf::format("&sr=%.0fx%.0f&vp=%.0fx%.0f&ul=%@", shown.screenWidth, shown.screenHeight, shown.windowWidth,
                      shown.windowHeight, language);
}

// The machine's own identity as every user can read it. The DMI serial number would do
// on paper, but only root may read it: a user's identifier would then depend on whether
// the program ran with privileges, and an unprivileged run would read nothing at all.
std::string AFXAnalyticsIdentification::systemIdentifier() const {
    return cached(systemIdentifier_, [] { return KTSystemInfo::hardwareUUID(); });
}

std::string AFXAnalyticsIdentification::userIdentifier() const {
    const std::string serial = systemIdentifier();
    return cached(userIdentifier_, [&] { return userIdentifierFor(serial, loginName()); });
}

std::string AFXAnalyticsIdentification::userIdentifierFor(const std::string& systemIdentifier,
                                                          const std::string& login) {
    // Without a machine identity the placeholder text of a missing object stands in for it.
    const std::string text =
        (systemIdentifier.empty() ? std::string("(null)") : systemIdentifier) + login;
    // The identity is followed directly by the login name, with no separator, and the MD5 of that
    // text is printed as hex.
    return pf::md5HexString(pf::Data::fromString(text));
}

std::string AFXAnalyticsIdentification::primaryMACAddress() const {
    return cached(MACAddress_, [] { return KTSystemInfo::MACAddress(); });
}

void AFXAnalyticsIdentification::setScreenSizesProvider(ScreenSizesProvider provider) {
    std::lock_guard lock(mutex_);
    screenSizes_ = std::move(provider);
}
