#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Array.h"
#include "Platform/Foundation/Dictionary.h"
#include "SpecificTools/Model/AFXBaseModelObject.h"

// The store's remote configuration: a version and a dictionary of settings (arrays,
// dictionaries, localization containers, numbers and strings). Two configurations are equal
// when version and settings are.
// Thread rule: immutable once made; shared freely between threads.
class AFXRemoteConfiguration : public AFXBaseModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXRemoteConfiguration)

public:
    static pf::Ref<AFXRemoteConfiguration> make(std::string version,
                                                pf::Dictionary configurationSettings);

    const std::string& version() const { return version_; }
    const pf::Dictionary& settingsContainer() const { return settingsContainer_; }
    // The settings under "localization_containers" when they are an array; empty otherwise.
    pf::Array localizationContainers() const;
    // The boolean under "should_show_referal_2.0_button"; false when absent or not a number.
    bool shouldShowReferal2Button() const;
    // The text of the first localization container with the key, in the main bundle's first
    // preferred localization; nullopt without such a container, localization or text.
    std::optional<std::string> localizedStringForKey(std::string_view key) const;
    std::optional<std::string> localizedStringForKey(std::string_view key,
                                                     std::string_view languageCode) const;

    std::size_t hash() const override;

private:
    std::string version_;
    pf::Dictionary settingsContainer_;
};
