#include "Installer/UI/AFXInstallerLocalizedString.h"

#include "Installer/UI/Onboarding/AFXInstallerResources.h"
#include "Platform/Foundation/Format.h"
#include "Platform/System/Bundle.h"

namespace {

std::string lookUp(std::string_view key) {
    // The same bundle as the onboarding screens' texts: the main bundle, or the one tests chose.
    const pf::Ref<pf::Bundle> bundle = AFXInstallerResources::bundle();
    return bundle ? bundle->localizedString(key, "", "Localizable") : std::string(key);
}

}  // namespace

QString AFXInstallerLocalizedString(std::string_view key) { return QString::fromStdString(lookUp(key)); }

QString AFXInstallerLocalizedFormat(std::string_view key, std::string_view argument) {
    return QString::fromStdString(pf::format(lookUp(key), argument));
}
