/*
 * Gives the stored app version two array properties, screenshot resource identifiers and keywords,
 * each kept as coded data in a companion "…Data" attribute. The getters decode that data, with
 * strings as the member class. The setters code the array and wrap the write in change notices
 * under the public property name, so observers of the array hear of it even though the stored
 * attribute has another name.
 */
#include "SpecificTools/Catalogue/AFXManagedAppVersion.h"

#include "SpecificTools/Catalogue/AFXCodedAppVersion.h"
#include "SpecificTools/Catalogue/AFXStoredCollection.h"

// Registering both properties lets key-value coding reach them by their public names, not the
// stored "…Data" names.
PF_DEFINE_CLASS(AFXManagedAppVersion, AFXManagedModelObject, {
    c.property("screenshotResourcesIDs", &AFXManagedAppVersion::screenshotResourcesIDs,
               &AFXManagedAppVersion::setScreenshotResourcesIDs);
    c.property("keywords", &AFXManagedAppVersion::keywords, &AFXManagedAppVersion::setKeywords);
})

const pf::Class& AFXManagedAppVersion::classForCodedInstance() const { return AFXCodedAppVersion::staticClass(); }

pf::Array AFXManagedAppVersion::screenshotResourcesIDs() const {
    return AFXStoredArray(valueForKey("screenshotResourcesIDsData"), pf::Class::string());
}

void AFXManagedAppVersion::setScreenshotResourcesIDs(pf::Array identifiers) {
    // The notice names the property, not the "Data" attribute, because that is the key observers
    // watch.
    willChangeValueForKey("screenshotResourcesIDs");
    setValueForKey(AFXStoredCollectionData(pf::Value(std::move(identifiers))), "screenshotResourcesIDsData");
    didChangeValueForKey("screenshotResourcesIDs");
}

pf::Array AFXManagedAppVersion::keywords() const { return AFXStoredArray(valueForKey("keywordsData"), pf::Class::string()); }

void AFXManagedAppVersion::setKeywords(pf::Array keywords) {
    willChangeValueForKey("keywords");
    setValueForKey(AFXStoredCollectionData(pf::Value(std::move(keywords))), "keywordsData");
    didChangeValueForKey("keywords");
}
