/*
 * Makes environment IDs from their stored texts and keeps the base class's questions abstract. A
 * missing value, the word "default", text that is not an absolute URL, or a query value that does
 * not decode gives the default ID. An absolute URL gives a manifest-based ID. The user-defaults
 * reader and the query-value reader both end in environmentWithURLString, so all three follow one
 * rule. Each abstract question below goes to abstractMethod, which asserts and then aborts.
 */
#include "SpecificTools/Environment/AFXEnvironmentID.h"

#include "Platform/Foundation/Data.h"
#include "Platform/System/Encoding.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "SpecificTools/Environment/AFXDefaultEnvironmentID.h"
#include "SpecificTools/Environment/AFXManifestURLBasedEnvironmentID.h"

// Registers the class under AFXBaseModelObject, configured as abstract and with no properties of
// its own.
KT_DEFINE_REFLECTED_CLASS(AFXEnvironmentID, AFXBaseModelObject, p.configureClass([](auto& c) { c.abstract(); });)

namespace {

// [[noreturn]] lets the value-returning bodies below end in this call with no return statement.
// The abort stops the program whatever the assert does.
[[noreturn]] void abstractMethod() {
    KT_ASSERT(false, "This implementation belongs to abstract method. We should not get here");
    std::abort();
}

}  // namespace

pf::Ref<AFXEnvironmentID> AFXEnvironmentID::defaultEnvironmentID() {
    return pf::make<AFXDefaultEnvironmentID>();
}

pf::Ref<AFXEnvironmentID> AFXEnvironmentID::environmentIDWithManifestURL(const pf::URL& manifestURL) {
    return AFXManifestURLBasedEnvironmentID::make(manifestURL);
}

pf::Ref<AFXEnvironmentID> AFXEnvironmentID::environmentWithURLString(const std::optional<std::string>& text) {
    // "default" is the text the default kind gives as its userDefaultsValue, so a stored default
    // reads back as the default.
    if (!text || *text == "default") return defaultEnvironmentID();
    // Only an absolute URL can name a manifest; a bare word would parse as a relative
    // reference and give an environment nobody can reach.
    const std::optional<pf::URL> url = pf::URL::fromString(*text);
    if (!url || url->scheme().empty()) return defaultEnvironmentID();
    return environmentIDWithManifestURL(*url);
}

pf::Ref<AFXEnvironmentID> AFXEnvironmentID::environmentWithUserDefaultsValue(const std::optional<std::string>& value) {
    return environmentWithURLString(value);
}

pf::Ref<AFXEnvironmentID> AFXEnvironmentID::environmentWithURLQueryValue(const std::optional<std::string>& value) {
    if (!value) return defaultEnvironmentID();
    const std::optional<pf::Data> bytes = pf::base32Decode(*value);
    // Text that is not Base32, such as "!!not base32!!", gives the default ID. Decoded bytes then
    // meet the URL rule, so a decoded non-URL gives the default too.
    if (!bytes) return defaultEnvironmentID();
    return environmentWithURLString(std::string(bytes->stringView()));
}

// Only the kinds answer these; a call that reaches the base stops the program.
pf::URL AFXEnvironmentID::manifestURL() const { abstractMethod(); }
std::optional<std::string> AFXEnvironmentID::URLQueryValue() const { abstractMethod(); }
std::string AFXEnvironmentID::userDefaultsValue() const { abstractMethod(); }
std::string AFXEnvironmentID::directoryName() const { abstractMethod(); }
bool AFXEnvironmentID::isAnalyticsTrackingEnabled() const { abstractMethod(); }
std::optional<std::string> AFXEnvironmentID::statsdID() const { abstractMethod(); }
