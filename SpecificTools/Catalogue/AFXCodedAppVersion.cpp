/*
 * Registers each field of an app version for reflection under its key name and maps the class to
 * its stored twin. Equality and hash use only the identifier and appID. Two versions that differ
 * only in release notes, keywords, size or the other fields compare equal and hash alike.
 */
#include "SpecificTools/Catalogue/AFXCodedAppVersion.h"

#include "SpecificTools/Catalogue/AFXManagedAppVersion.h"

KT_DEFINE_REFLECTED_CLASS(AFXCodedAppVersion, AFXCodedModelObject,
                          p.property("appID", &AFXCodedAppVersion::appID_);
                          p.property("identifier", &AFXCodedAppVersion::identifier_);
                          p.property("uiVersion", &AFXCodedAppVersion::uiVersion_);
                          p.property("releaseDate", &AFXCodedAppVersion::releaseDate_);
                          p.property("releaseNotes", &AFXCodedAppVersion::releaseNotes_);
                          p.property("minOSVersion", &AFXCodedAppVersion::minOSVersion_);
                          p.property("maxOSVersion", &AFXCodedAppVersion::maxOSVersion_);
                          p.property("libquorixVersion", &AFXCodedAppVersion::libquorixVersion_);
                          p.property("screenshotResourcesIDs", &AFXCodedAppVersion::screenshotResourcesIDs_,
                                     {.elementClasses = {&pf::Class::string}});
                          p.property("keywords", &AFXCodedAppVersion::keywords_, {.elementClasses = {&pf::Class::string}});
                          p.property("size", &AFXCodedAppVersion::size_);)

const pf::Class* AFXCodedAppVersion::classForManagedInstance() const { return &AFXManagedAppVersion::staticClass(); }

bool AFXCodedAppVersion::isEqual(const pf::Object& other) const {
    if (const auto* version = dynamic_cast<const AFXCodedAppVersion*>(&other)) {
        // Two value forms compare their members directly. The identifier is optional, so two
        // versions that both lack one and share an appID are equal.
        return version->identifier_ == identifier_ && version->appID_ == appID_;
    }
    // Any other object, such as the stored twin, goes to the shared comparison.
    return AFXAppVersionIsEqual(*this, other);
}

std::size_t AFXCodedAppVersion::hash() const {
    // The hash XORs the hashes of the same two members isEqual compares, so equal versions get
    // equal hashes.
    return pf::ValueTraits<std::optional<std::string>>::toValue(identifier_).hash() ^ pf::Value(appID_).hash();
}
