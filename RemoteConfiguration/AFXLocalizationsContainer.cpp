/*
 * Stores one keyed text in several languages and looks up a language code, falling back from a
 * regional code to its base language.
 */
#include "RemoteConfiguration/AFXLocalizationsContainer.h"

// Localization values are restricted to strings.
KT_DEFINE_REFLECTED_CLASS(AFXLocalizationsContainer, AFXBaseModelObject,
                          p.property("key", &AFXLocalizationsContainer::key_);
                          p.property("localizations", &AFXLocalizationsContainer::localizations_,
                                     {.elementClasses = {&pf::Class::string}});)

pf::Ref<AFXLocalizationsContainer> AFXLocalizationsContainer::make(std::string key,
                                                                   pf::Dictionary localizations) {
    auto container = pf::make<AFXLocalizationsContainer>();
    container->key_ = std::move(key);
    container->localizations_ = std::move(localizations);
    return container;
}

std::optional<std::string> AFXLocalizationsContainer::stringForLanguageCode(
    std::string_view languageCode) const {
    // The exact code is tried first. Only an entry that holds a string is returned.
    if (const std::string* text = localizations_[languageCode].string())
        return *text;
    // Only the first '-' or '_' counts: "de-DE" and "pt_BR" give "de" and "pt", and "zh-Hant-TW"
    // gives "zh", never "zh-Hant".
    const auto regionStart = languageCode.find_first_of("-_");
    // Without a separator, the exact lookup was the only candidate.
    if (regionStart == std::string_view::npos)
        return std::nullopt;
    if (const std::string* text = localizations_[languageCode.substr(0, regionStart)].string())
        return *text;
    return std::nullopt;
}
