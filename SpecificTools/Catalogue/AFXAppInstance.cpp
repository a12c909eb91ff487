/*
 * An abstract model object tying an app ID to a bundle location, stored as a file reference URL
 * when one can be made, so a moved bundle is still found. Setup fills the app ID and URL and
 * caches the reference, and decoding rebuilds that cache. Every query about the path, category,
 * existence or running process goes through filePath, which turns either kind of URL into a
 * current path. The category is read once from Info.plist and then kept.
 */
#include "SpecificTools/Catalogue/AFXAppInstance.h"

#include <sys/stat.h>

#include <cctype>

#include "Platform/Foundation/Format.h"
#include "SpecificTools/AppInstallation/Bundles/AFXLostForMonitoring.h"
#include "SpecificTools/AppInstallation/Bundles/KTBundleInformation.h"
#include "SpecificTools/Catalogue/AFXTeaserAppInstance.h"
#include "SpecificTools/Catalogue/AFXVendorAppInstance.h"
#include "SpecificTools/Catalogue/AFXRunningApplication.h"
#include "SpecificTools/Errors/AFXLocalizedString.h"
#include "SpecificTools/Model/AFXModelValueTransformers.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"

// Only appID and URL are reflected. The cached reference and category are rebuilt after decoding,
// the reference in awakeAfterDecoding and the category on first use.
KT_DEFINE_REFLECTED_CLASS(
    AFXAppInstance, AFXBaseMutableModelObject, p.property("appID", &AFXAppInstance::appID_);
    p.property("URL", &AFXAppInstance::URL_,
               {.valueTransformer = AFXModelValueTransformers::fileReferenceURLAsPathURL()});
    p.configureClass([](auto& c) { c.abstract(); });)

namespace {

// Instances of both kinds travel as this base; naming them here links them (and so registers
// their classes for unarchiving) into every program that can receive one.
[[maybe_unused]] const pf::Class* const kKinds[] = {&AFXTeaserAppInstance::staticClass(),
                                                    &AFXVendorAppInstance::staticClass()};

constexpr std::string_view kCategoryPrefix = "public.app-category.";

// Removes the category prefix, turns hyphens into spaces and capitalizes each word, so
// "public.app-category.developer-tools" gives "Developer Tools". An empty category gives "Other".
// Text without the prefix keeps its hyphens and is only recased, so "ABC-def" gives "Abc-def".
std::string readableCategory(std::string category) {
    if (category.empty())
        return "Other";
    if (const auto at = category.find(kCategoryPrefix); at != std::string::npos) {
        category.erase(at, kCategoryPrefix.size());
        for (char& c : category) {
            if (c == '-')
                c = ' ';
        }
    }
    bool startOfWord = true;
    for (char& c : category) {
        const auto byte = static_cast<unsigned char>(c);
        c = static_cast<char>(startOfWord ? std::toupper(byte) : std::tolower(byte));
        // A new word starts only after whitespace.
        startOfWord = std::isspace(byte) != 0;
    }
    return category;
}

}  // namespace

AFXAppInstanceKind AFXAppInstance::kind() const {
    KT_ABSTRACT_METHOD();
    return AFXAppInstanceKind::Teaser;
}

bool AFXAppInstance::setUpWithAppIDURL(std::int64_t appID, const pf::URL& url) {
    // No field changes until a reference exists, so a failed call leaves the instance untouched
    // and returns false.
    auto reference = pf::FileReference::forURL(url);
    if (!reference)
        return false;
    appID_ = appID;
    URL_ = reference->referenceURL();
    reference_ = std::move(reference);
    return true;
}

void AFXAppInstance::setUpWithAppIDPlannedURL(std::int64_t appID, const pf::URL& fileURL) {
    // When no reference can be made, as for a bundle not yet on disk, the plain file URL is
    // stored, and filePath answers only once something exists at that path.
    if (setUpWithAppIDURL(appID, fileURL))
        return;
    appID_ = appID;
    URL_ = fileURL;
}

bool AFXAppInstance::awakeAfterDecoding(pf::KeyedUnarchiver&) {
    // Only reference URLs get a cached reference; a plain file URL is checked with stat on each
    // call.
    if (pf::FileReference::isFileReferenceURL(URL_))
        reference_ = pf::FileReference::forURL(URL_);
    return true;
}

std::optional<std::string> AFXAppInstance::filePath() const {
    if (!URL_.isValid())
        return std::nullopt;
    if (!pf::FileReference::isFileReferenceURL(URL_)) {
        struct stat info {};
        // A plain file URL counts only while something exists at its path.
        return URL_.isFileURL() && ::stat(URL_.path().c_str(), &info) == 0
                   ? std::optional(URL_.path())
                   : std::nullopt;
    }
    // The reference checks that the item at its path is still the bundle and not a removed
    // folder kept open by a descriptor.
    const auto reference = reference_ ? reference_ : pf::FileReference::forURL(URL_);
    return reference ? reference->path() : std::nullopt;
}

const std::string& AFXAppInstance::appCategory() const {
    // The category is computed once and cached. Later calls return the cached string even if the
    // bundle changes, and a bundle that could not be found caches "Other".
    if (!appCategory_) {
        std::string category;
        if (const auto path = filePath()) {
            if (const auto info =
                    KTInfoDictionaryForBundleAtURL(pf::URL::fileURLWithPath(*path, true))) {
                category = std::string((*info)["LSApplicationCategoryType"].stringView());
            }
        }
        appCategory_ = readableCategory(std::move(category));
    }
    return *appCategory_;
}

std::string AFXAppInstance::localizedAppCategory() const {
    return AFXQuorixInterfaceLocalizedString(appCategory());
}

bool AFXAppInstance::exists() const {
    const auto path = filePath();
    // The instance exists only when its path resolves and that path lies in neither the trash nor
    // a backup.
    return path && !AFXURLIsLostForMonitoring(pf::URL::fileURLWithPath(*path, true));
}

bool AFXAppInstance::existsOnRootVolume() const {
    if (!exists())
        return false;
    struct stat root {
    }, bundle{};
    const auto path = filePath();
    // A device number equal to that of "/" means the bundle is on the root volume's file system.
    return path && ::stat("/", &root) == 0 && ::stat(path->c_str(), &bundle) == 0 &&
           root.st_dev == bundle.st_dev;
}

pf::Ref<AFXRunningApplication> AFXAppInstance::runningApplication(pf::Workspace& workspace) const {
    const auto path = filePath();
    if (!path)
        return nullptr;
    struct stat bundle {};
    if (::stat(path->c_str(), &bundle) != 0)
        return nullptr;
    for (const auto& running : workspace.runningApplications()) {
        struct stat candidate {};
        // Matching uses device and inode rather than the path text, so a running app reached
        // through another path to the same bundle still matches.
        if (::stat(running.application.path.c_str(), &candidate) == 0 &&
            candidate.st_dev == bundle.st_dev && candidate.st_ino == bundle.st_ino) {
            return AFXRunningApplication::makeFromRunningApplication(running);
        }
    }
    return nullptr;
}

bool AFXAppInstance::isEqual(const pf::Object& other) const {
    const auto* instance = dynamic_cast<const AFXAppInstance*>(&other);
    // Kind takes part in equality, so a teaser instance and a vendor instance with the same appID
    // and URL differ. The hash leaves kind out, which still keeps equal instances hashing alike.
    return instance && instance->appID_ == appID_ && instance->URL_ == URL_ &&
           instance->kind() == kind();
}

std::size_t AFXAppInstance::hash() const {
    return pf::Value(appID_).hash() ^ pf::Value(URL_).hash();
}

std::string AFXAppInstance::description() const {
    // The path is resolved at the time of the call, so a bundle that cannot be found shows
    // "(null)".
    return pf::format("%@ appID = %lld at %@", pf::Object::description(),
                      static_cast<long long>(appID_), filePath().value_or("(null)"));
}
