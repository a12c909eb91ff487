/*
 * Exposes a collection's applications relationship as a set of app identifiers. Writing
 * identifiers rebuilds the relationship by fetching matching apps from the object's context. A
 * flag lets set-up with explicit applications ignore identifier writes made during set-up from a
 * prototype.
 */
#include "SpecificTools/Catalogue/AFXManagedAppCollection.h"

#include "Platform/Store/ManagedObjectContext.h"
#include "SpecificTools/Catalogue/AFXCodedAppCollection.h"

PF_DEFINE_CLASS(AFXManagedAppCollection, AFXManagedModelObject, {
    c.property("applicationIDs", &AFXManagedAppCollection::applicationIDs, &AFXManagedAppCollection::setApplicationIDs);
    c.dependentKey("applicationIDs", {"applications"});
})

const pf::Class& AFXManagedAppCollection::classForCodedInstance() const { return AFXCodedAppCollection::staticClass(); }

pf::Set AFXManagedAppCollection::applicationIDs() const {
    pf::Set identifiers;
    const pf::Value applications = valueForKey("applications");
    // With no applications set, the result is an empty set.
    if (!applications.set()) return identifiers;
    for (const pf::Value& application : *applications.set()) {
        // Members that are not objects are skipped.
        if (auto app = application.object()) identifiers.insert(app->valueForKey("identifier"));
    }
    return identifiers;
}

void AFXManagedAppCollection::setApplicationIDs(pf::Set identifiers) {
    // While prototype set-up runs, identifier writes are ignored, so they cannot overwrite the
    // applications given for set-up.
    if (settingApplications_) return;  // set-up with given applications: they win
    pf::Array applications;
    // With no context or no identifiers, the relationship is set to an empty array.
    if (auto context = managedObjectContext(); context && !identifiers.empty()) {
        // Every App is fetched and filtered in memory; a failed fetch counts as no apps.
        auto apps = context->executeFetchRequest(pf::FetchRequest{"App"});
        for (const auto& app : apps.value_or(std::vector<pf::Ref<pf::ManagedObject>>{})) {
            // Identifiers with no matching app are dropped without notice.
            if (identifiers.contains(app->valueForKey("identifier"))) applications.push_back(pf::Value(app));
        }
    }
    setValueForKey(pf::Value(std::move(applications)), "applications");
}

bool AFXManagedAppCollection::setupWithPrototypeApplications(const pf::Object& prototype, const pf::Set& applications) {
    // The flag covers only the prototype set-up and is cleared before the given applications are
    // written.
    settingApplications_ = true;
    const bool fits = setupWithPrototype(prototype);
    settingApplications_ = false;
    // The applications are written even when prototype set-up failed; the result is true only if
    // both succeeded.
    return setValueForKey(pf::Value(applications), "applications") && fits;
}
