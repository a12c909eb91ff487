/*
 * Reads Info.plist values of a bundle. A URL is first turned into a current file path, the bundle
 * at that path is loaded, and its info dictionary is handed back only when it exists and was read
 * without error. The per-key readers look up one key and keep the value only when it is a string.
 * The URL variants chain the two steps, so each such call loads the bundle afresh.
 */
#include "SpecificTools/AppInstallation/Bundles/KTBundleInformation.h"

#include "Platform/System/Bundle.h"
#include "Platform/System/FileReference.h"

namespace {

std::optional<std::string> stringForKey(const pf::Dictionary& info, std::string_view key) {
    const pf::Value* value = info.find(key);
    // A value of another type gives no string here and so reads as nullopt, the same as a missing
    // key.
    if (const std::string* text = value ? value->string() : nullptr) return *text;
    return std::nullopt;
}

std::optional<std::string> stringFromBundleAtURL(const pf::URL& bundleURL, std::string_view key) {
    const std::optional<pf::Dictionary> info = KTInfoDictionaryForBundleAtURL(bundleURL);
    return info ? stringForKey(*info, key) : std::nullopt;
}

}  // namespace

std::optional<pf::Dictionary> KTInfoDictionaryForBundleAtURL(const pf::URL& bundleURL) {
    // A file reference URL is read where its item is now.
    const std::optional<pf::URL> pathURL = pf::FileReference::filePathURL(bundleURL);
    // When no path URL results, or it is not a file URL, nothing is opened.
    if (!pathURL || !pathURL->isFileURL()) return std::nullopt;
    const pf::Ref<pf::Bundle> bundle = pf::Bundle::bundleWithPath(pathURL->path());
    // A folder without bundle structure, an Info.plist read with an error, and an empty dictionary
    // all come back as the same nullopt.
    if (!bundle || bundle->isBundleLess() || bundle->infoDictionaryError() || bundle->infoDictionary().empty()) {
        return std::nullopt;
    }
    return bundle->infoDictionary();
}

std::optional<std::string> KTShortVersionStringFromInfoDictionary(const pf::Dictionary& info) {
    return stringForKey(info, "CFBundleShortVersionString");
}
std::optional<std::string> KTVersionStringFromInfoDictionary(const pf::Dictionary& info) {
    return stringForKey(info, "CFBundleVersion");
}
std::optional<std::string> KTNameFromInfoDictionary(const pf::Dictionary& info) {
    return stringForKey(info, "CFBundleName");
}
std::optional<std::string> KTBundleIDFromInfoDictionary(const pf::Dictionary& info) {
    return stringForKey(info, "CFBundleIdentifier");
}

std::optional<std::string> KTShortVersionStringFromBundleAtURL(const pf::URL& bundleURL) {
    return stringFromBundleAtURL(bundleURL, "CFBundleShortVersionString");
}
std::optional<std::string> KTVersionStringFromBundleAtURL(const pf::URL& bundleURL) {
    return stringFromBundleAtURL(bundleURL, "CFBundleVersion");
}
std::optional<std::string> KTNameFromBundleAtURL(const pf::URL& bundleURL) {
    return stringFromBundleAtURL(bundleURL, "CFBundleName");
}
std::optional<std::string> KTBundleIDFromBundleAtURL(const pf::URL& bundleURL) {
    return stringFromBundleAtURL(bundleURL, "CFBundleIdentifier");
}
