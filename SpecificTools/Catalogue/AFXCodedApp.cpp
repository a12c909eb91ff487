/*
 * Registers AFXCodedApp's reflected properties, so keyed archiving and key-value access reach its
 * members, and maps it to AFXManagedApp as its managed class. Versions and resources are
 * relationships to their coded classes. oldNames must hold strings and collectionIDs must hold
 * numbers, and the three flags default to false. Two computed read-only keys are declared together
 * with the stored keys they are derived from. Equality checks the identifier directly for coded
 * apps.
 */
#include "SpecificTools/Catalogue/AFXCodedApp.h"

#include "SpecificTools/Catalogue/AFXCodedAppResource.h"
#include "SpecificTools/Catalogue/AFXCodedAppVersion.h"
#include "SpecificTools/Catalogue/AFXManagedApp.h"

KT_DEFINE_REFLECTED_CLASS(AFXCodedApp, AFXCodedModelObject,
                          p.property("identifier", &AFXCodedApp::identifier_);
                          p.property("bundleIdentifier", &AFXCodedApp::bundleIdentifier_);
                          p.property("name", &AFXCodedApp::name_);
                          p.property("oldNames", &AFXCodedApp::oldNames_, {.elementClasses = {&pf::Class::string}});
                          p.property("tagLine", &AFXCodedApp::tagLine_);
                          p.property("marketingDescription", &AFXCodedApp::marketingDescription_);
                          p.property("ctaDescription", &AFXCodedApp::ctaDescription_);
                          p.property("vendorName", &AFXCodedApp::vendorName_);
                          p.property("marketingURL", &AFXCodedApp::marketingURL_);
                          p.property("lastLaunchedAppVersionID", &AFXCodedApp::lastLaunchedAppVersionID_);
                          p.property("isInstanceHidden", &AFXCodedApp::isInstanceHidden_, {.defaultValue = false});
                          p.property("isBrandNew", &AFXCodedApp::isBrandNew_, {.defaultValue = false});
                          p.property("didPresentAsBrandNew", &AFXCodedApp::didPresentAsBrandNew_, {.defaultValue = false});
                          p.relationship("versions", &AFXCodedApp::versions_, &AFXCodedAppVersion::staticClass);
                          p.property("collectionIDs", &AFXCodedApp::collectionIDs_, {.elementClasses = {&pf::Class::number}});
                          p.relationship("resources", &AFXCodedApp::resources_, &AFXCodedAppResource::staticClass);
                          p.configureClass([](auto& c) {
                              c.readonly("teaserBundleIdentifier", &AFXCodedApp::teaserBundleIdentifier);
                              // teaserBundleIdentifier is computed from bundleIdentifier, so it is
                              // declared dependent on that key.
                              c.dependentKey("teaserBundleIdentifier", {"bundleIdentifier"});
                              c.readonly("latestVersion", &AFXCodedApp::latestVersion);
                              // latestVersion is chosen from the versions set, so it is declared
                              // dependent on that key.
                              c.dependentKey("latestVersion", {"versions"});
                          });)

const pf::Class* AFXCodedApp::classForManagedInstance() const { return &AFXManagedApp::staticClass(); }

bool AFXCodedApp::isEqual(const pf::Object& other) const {
    // Between two coded apps, only identifier_ is compared, which agrees with hash() reading
    // identifier_ alone. Any other object, such as a managed app, goes through AFXAppIsEqual.
    if (const auto* app = dynamic_cast<const AFXCodedApp*>(&other)) return app->identifier_ == identifier_;
    return AFXAppIsEqual(*this, other);
}
