/*
 * Registers AFXCodedAppCollection's reflected properties, so archiving and key-value access reach
 * its members, and names AFXManagedAppCollection as its managed class.
 */
#include "SpecificTools/Catalogue/AFXCodedAppCollection.h"

#include "SpecificTools/Catalogue/AFXManagedAppCollection.h"

KT_DEFINE_REFLECTED_CLASS(AFXCodedAppCollection, AFXCodedModelObject,
                          p.property("identifier", &AFXCodedAppCollection::identifier_);
                          p.property("name", &AFXCodedAppCollection::name_);
                          p.property("priority", &AFXCodedAppCollection::priority_);
                          p.property("localizedName", &AFXCodedAppCollection::localizedName_);
                          p.property("applicationIDs", &AFXCodedAppCollection::applicationIDs_,
                                     {.elementClasses = {&pf::Class::number}});)

const pf::Class* AFXCodedAppCollection::classForManagedInstance() const { return &AFXManagedAppCollection::staticClass(); }
