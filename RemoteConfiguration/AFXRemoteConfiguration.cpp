/*
 * Builds the remote configuration and reads typed values from its settings dictionary.
 * localizedStringForKey scans the localization containers for a key and leaves the language
 * fallback to AFXLocalizationsContainer. hash combines version and settings.
 */
#include "RemoteConfiguration/AFXRemoteConfiguration.h"

#include "Platform/System/Bundle.h"
#include "RemoteConfiguration/AFXLocalizationsContainer.h"

// Setting values are limited to arrays, dictionaries, localization containers, numbers and
// strings.
KT_DEFINE_REFLECTED_CLASS(AFXRemoteConfiguration, AFXBaseModelObject,
                          p.property("version", &AFXRemoteConfiguration::version_);
                          p.property("settingsContainer",
                                     &AFXRemoteConfiguration::settingsContainer_,
                                     {.elementClasses = {&pf::Class::array, &pf::Class::dictionary,
                                                         &AFXLocalizationsContainer::staticClass,
                                                         &pf::Class::number, &pf::Class::string}});)

pf::Ref<AFXRemoteConfiguration> AFXRemoteConfiguration::make(std::string version,
                                                             pf::Dictionary configurationSettings) {
    auto configuration = pf::make<AFXRemoteConfiguration>();
    configuration->version_ = std::move(version);
    configuration->settingsContainer_ = std::move(configurationSettings);
    return configuration;
}

pf::Array AFXRemoteConfiguration::localizationContainers() const {
    const pf::Value value = settingsContainer_["localization_containers"];
    // Returns a copy, so callers can iterate without checking the setting's type.
    return value.array() ? *value.array() : pf::Array{};
}

bool AFXRemoteConfiguration::shouldShowReferal2Button() const {
    const pf::Value value = settingsContainer_["should_show_referal_2.0_button"];
    // The number check comes first, so a string or any other non-number value gives false,
    // whatever it holds.
    return value.number() && value.boolValue();
}

std::optional<std::string> AFXRemoteConfiguration::localizedStringForKey(
    std::string_view key) const {
    // Without a main bundle there is no language to look up.
    const auto bundle = pf::Bundle::mainBundle();
    if (!bundle)
        return std::nullopt;
    // Only the first preferred localization is tried. Later preferences are never consulted, even
    // when the first has no text.
    const std::vector<std::string> preferred = bundle->preferredLocalizations();
    if (preferred.empty())
        return std::nullopt;
    return localizedStringForKey(key, preferred.front());
}

std::optional<std::string> AFXRemoteConfiguration::localizedStringForKey(
    std::string_view key, std::string_view languageCode) const {
    // Linear scan in array order. The first container whose key matches decides the result, even
    // when it has no text for the language, and later containers with the same key are ignored.
    for (const pf::Value& member : localizationContainers()) {
        // Members that are not localization containers come back empty and are skipped.
        const auto container = member.objectAs<AFXLocalizationsContainer>();
        if (container && container->key() == key)
            return container->stringForLanguageCode(languageCode);
    }
    return std::nullopt;
}

std::size_t AFXRemoteConfiguration::hash() const {
    // XOR of the two hashes, so equal version and settings always hash equally.
    return std::hash<std::string>{}(version_) ^ pf::Value(settingsContainer_).hash();
}
