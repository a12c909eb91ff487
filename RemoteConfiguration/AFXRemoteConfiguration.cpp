#include "RemoteConfiguration/AFXRemoteConfiguration.h"

KT_DEFINE_REFLECTED_CLASS(AFXRemoteConfiguration, AFXBaseModelObject,
                          p.property("version", &AFXRemoteConfiguration::version_);
                          p.property("settingsContainer",
                                     &AFXRemoteConfiguration::settingsContainer_,
                                     {.elementClasses = {&pf::Class::array, &pf::Class::dictionary,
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
    return value.array() ? *value.array() : pf::Array{};
}

bool AFXRemoteConfiguration::shouldShowReferal2Button() const {
    const pf::Value value = settingsContainer_["should_show_referal_2.0_button"];
    return value.number() && value.boolValue();
}
