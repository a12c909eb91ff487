/*
 * Builds a snapshot of a running application from the platform's process record, filling in
 * version and build from the bundle's Info.plist when one can be read. The name and store bundle
 * identifier are worked out on first call and cached in mutable optionals, so later changes on
 * disk are not seen. For a non-base store identifier, the sign-in name and icon come from the
 * first installed application the registry lists under the base bundle identifier. Equality and
 * hashing use only the process identifier and the bundle identifier.
 */
#include "SpecificTools/Catalogue/AFXRunningApplication.h"

#include <functional>

#include "SpecificTools/AppInstallation/Bundles/KTBundleInformation.h"

KT_DEFINE_REFLECTED_CLASS(AFXRunningApplication, AFXBaseModelObject,
                          p.property("localizedName", &AFXRunningApplication::localizedName_);
                          p.property("bundleIdentifier", &AFXRunningApplication::bundleIdentifier_);
                          p.property("bundleURL", &AFXRunningApplication::bundleURL_);
                          p.property("version", &AFXRunningApplication::version_);
                          p.property("build", &AFXRunningApplication::build_);
                          p.property("processIdentifier", &AFXRunningApplication::processIdentifier_);)

namespace {

std::optional<std::string> nonEmpty(const std::string& text) { return text.empty() ? std::nullopt : std::optional(text); }

// When several copies are installed, the first one the registry returns is used. No base
// identifier, or no copies, gives nullopt.
std::optional<pf::ApplicationRecord> baseApplication(const AFXQuorixBundleID& identifier, pf::ApplicationRegistry& registry) {
    if (!identifier.baseBundleID()) return std::nullopt;
    auto copies = registry.applicationsWithBundleIdentifier(*identifier.baseBundleID());
    if (copies.empty()) return std::nullopt;
    return copies.front();
}

}  // namespace

pf::Ref<AFXRunningApplication> AFXRunningApplication::makeFromRunningApplication(const pf::RunningApplication& running) {
    auto application = pf::make<AFXRunningApplication>();
    const pf::ApplicationRecord& record = running.application;
    application->localizedName_ = nonEmpty(record.name);
    application->bundleIdentifier_ = nonEmpty(record.bundleIdentifier);
    if (!record.path.empty()) application->bundleURL_ = pf::URL::fileURLWithPath(record.path, true);
    // Version and build stay nullopt when no Info.plist can be read for the bundle URL.
    if (auto info = KTInfoDictionaryForBundleAtURL(application->bundleURL_)) {
        application->version_ = KTShortVersionStringFromInfoDictionary(*info);
        application->build_ = KTVersionStringFromInfoDictionary(*info);
    }
    // Narrows the platform's process identifier to the 32-bit field that reflection exposes.
    application->processIdentifier_ = static_cast<std::int32_t>(running.processIdentifier);
    return application;
}

const std::string& AFXRunningApplication::name() const {
    // The Info.plist name wins, then the localized name, then an empty string. Whichever is chosen
    // is cached, including the empty string, so it is never recomputed.
    if (!name_) name_ = KTNameFromBundleAtURL(bundleURL_).value_or(localizedName_.value_or(""));
    return *name_;
}

std::string AFXRunningApplication::iconPath() const {
    if (!bundleURL_.isValid()) return {};
    const auto record = pf::ApplicationRecord::fromBundleAtPath(bundleURL_.path());
    return record ? record->iconPath : std::string();
}

const pf::Ref<AFXQuorixBundleID>& AFXRunningApplication::quorixBundleID() const {
    if (!quorixBundleID_) {
        // The outer optional marks that the value has been worked out. A null Ref, as for an
        // application with no bundle identifier, is therefore cached as well and not recomputed.
        quorixBundleID_ = bundleIdentifier_ ? AFXQuorixBundleID::makeWithBundleID(*bundleIdentifier_) : nullptr;
    }
    return *quorixBundleID_;
}

std::string AFXRunningApplication::localizedNameForSignIn(pf::ApplicationRegistry& registry) const {
    const auto& identifier = quorixBundleID();
    if (identifier && identifier->kind() != AFXQuorixBundleIDKind::Base) {
        if (auto base = baseApplication(*identifier, registry)) {
            std::string folder = pf::URL::fileURLWithPath(base->path, true).lastPathComponent();
            // Strips only the last extension, so "Foo.Bar.app" gives "Foo.Bar". A dot at position
            // 0 is kept, so a name like ".app" is not emptied.
            if (const auto dot = folder.rfind('.'); dot != std::string::npos && dot > 0) folder.erase(dot);
            return folder;
        }
    }
    // Reached for a base identifier, for no identifier, or when no installed base application is
    // found.
    return localizedName_.value_or("");
}

std::optional<std::string> AFXRunningApplication::iconPathForSignIn(pf::ApplicationRegistry& registry) const {
    const auto& identifier = quorixBundleID();
    if (!identifier) return std::nullopt;
    // An empty icon path becomes nullopt.
    if (identifier->kind() == AFXQuorixBundleIDKind::Base) return nonEmpty(iconPath());
    auto base = baseApplication(*identifier, registry);
    return base ? nonEmpty(base->iconPath) : std::nullopt;
}

bool AFXRunningApplication::isEqual(const pf::Object& other) const {
    const auto* application = dynamic_cast<const AFXRunningApplication*>(&other);
    return application && application->processIdentifier_ == processIdentifier_ &&
           application->bundleIdentifier_ == bundleIdentifier_;
}

std::size_t AFXRunningApplication::hash() const {
    // XORs the two hashes, so objects equal under isEqual hash alike. A missing bundle identifier
    // hashes as an empty string.
    return std::hash<std::int32_t>()(processIdentifier_) ^ pf::Value(bundleIdentifier_.value_or("")).hash();
}
