/*
 * Resolves a framework text through the program's main bundle, using the text as both key and
 * fallback; without a main bundle it returns the text unchanged.
 */
#include "SpecificTools/Errors/AFXLocalizedString.h"

#include "Platform/System/Bundle.h"

std::string AFXQuorixInterfaceLocalizedString(std::string_view text, std::string_view /*comment*/) {
    const pf::Ref<pf::Bundle> bundle = pf::Bundle::mainBundle();
    if (!bundle) return std::string(text);
    return bundle->localizedString(text, text, "Localizable");
}
