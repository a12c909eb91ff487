#pragma once

#include <string>

#include "Platform/Foundation/Array.h"
#include "Platform/Foundation/Dictionary.h"
#include "SpecificTools/Model/AFXBaseModelObject.h"

// The store's remote configuration: a version and a dictionary of settings (arrays,
// dictionaries, numbers and strings). Two configurations are equal when version and
// settings are.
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

private:
    std::string version_;
    pf::Dictionary settingsContainer_;
};
