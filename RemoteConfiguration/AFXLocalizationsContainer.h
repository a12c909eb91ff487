#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Dictionary.h"
#include "SpecificTools/Model/AFXBaseModelObject.h"

// One text of the remote configuration in several languages: its key and the text per
// language code ("en", "de-DE", …).
// Thread rule: immutable once made; shared freely between threads.
class AFXLocalizationsContainer : public AFXBaseModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXLocalizationsContainer)

public:
    static pf::Ref<AFXLocalizationsContainer> make(std::string key, pf::Dictionary localizations);

    const std::string& key() const { return key_; }
    const pf::Dictionary& localizations() const { return localizations_; }
    // The text for the language code; for a regional code ("de-DE", "de_DE") without a text
    // of its own, the language's ("de"). Nullopt when there is neither.
    std::optional<std::string> stringForLanguageCode(std::string_view languageCode) const;

private:
    std::string key_;
    pf::Dictionary localizations_;
};
