#include "SpecificTools/Model/AFXManagedModelObject.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "Platform/Store/ManagedObjectContext.h"
#include "Platform/Store/ManagedObjectModel.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"

PF_DEFINE_CLASS(AFXManagedModelObject, pf::ManagedObject, c.abstract();)

namespace {

pf::Ref<AFXCodedModelObject> makeInstanceOfCodedClass(const pf::Class& cls) {
    auto object = std::dynamic_pointer_cast<AFXCodedModelObject>(cls.makeInstance());
    KT_ASSERT(object != nullptr, "%s is not a concrete coded model class", cls.name().c_str());
    return object;
}

const pf::Class* managedClassOf(const pf::Object& object) {
    if (const auto* coded = dynamic_cast<const AFXCodedModelObject*>(&object)) return coded->classForManagedInstance();
    if (const auto* managed = dynamic_cast<const AFXManagedModelObject*>(&object)) {
        return &managed->classForManagedInstance();
    }
    return nullptr;
}

// The entity whose objects are of `managedClass` in the context's model (a stored class may
// be named apart from its entity); the class's own name when no entity names the class.
std::string_view entityNameOf(const pf::Class& managedClass, pf::ManagedObjectContext& context) {
    for (const pf::EntityDescription& entity : context.store()->model().entities()) {
        if (&entity.objectClass() == &managedClass) return entity.name();
    }
    return managedClass.name();
}

// How one reflected key is copied from a prototype of one class into a managed object of one
// entity: read through the prototype class's accessor when it has one, written through the
// managed class's setter or else straight into the entity's attribute or relationship. The
// same as key-value coding by key, with every key looked up once per pair of classes.
struct SetupStep {
    const KTPropertyReflection* property;
    const pf::PropertyInfo* read;
    const pf::PropertyInfo* write;
    std::optional<std::size_t> attribute;
    std::optional<std::size_t> relationship;
};

using SetupPlan = std::vector<SetupStep>;

SetupPlan makeSetupPlan(const KTClassReflection& reflection, const pf::Class& prototypeClass,
                        const pf::Class& managedClass, const pf::EntityDescription& entity) {
    SetupPlan plan;
    for (const auto& property : reflection.propertyReflections()) {
        SetupStep step{property.get(), prototypeClass.property(property->key()), managedClass.property(property->key()),
                       std::nullopt, std::nullopt};
        if (step.write && !step.write->set) step.write = nullptr;
        if (!step.write) {
            step.attribute = entity.attributeIndex(property->key());
            if (!step.attribute) step.relationship = entity.relationshipIndex(property->key());
        }
        plan.push_back(step);
    }
    return plan;
}

// Plans live as long as the process: classes, entities of shared models and reflections do too.
const SetupPlan& setupPlanFor(const KTClassReflection& reflection, const pf::Class& prototypeClass,
                              const pf::Class& managedClass, const pf::EntityDescription& entity) {
    using Key = std::tuple<const KTClassReflection*, const pf::Class*, const pf::Class*, const pf::EntityDescription*>;
    struct KeyHash {
        std::size_t operator()(const Key& key) const {
            const auto mix = [](std::size_t h, const void* p) { return h * 31 + std::hash<const void*>{}(p); };
            return mix(mix(mix(std::hash<const void*>{}(std::get<0>(key)), std::get<1>(key)), std::get<2>(key)),
                       std::get<3>(key));
        }
    };
    static std::mutex mutex;
    static std::unordered_map<Key, std::unique_ptr<const SetupPlan>, KeyHash> plans;
    const Key key{&reflection, &prototypeClass, &managedClass, &entity};
    std::lock_guard lock(mutex);
    auto& plan = plans[key];
    if (!plan)
        plan = std::make_unique<const SetupPlan>(makeSetupPlan(reflection, prototypeClass, managedClass, entity));
    return *plan;
}

}  // namespace

KTClassReflectionRef AFXManagedModelObject::objectReflection() const {
    // A coded class's reflection is reached through an instance of it; remembering it per class
    // spares making (and dropping) a coded object each time a managed one is read or set up.
    static std::mutex mutex;
    static std::unordered_map<const pf::Class*, KTClassReflectionRef> reflectionsByCodedClass;
    const pf::Class& codedClass = classForCodedInstance();
    {
        std::lock_guard lock(mutex);
        if (auto found = reflectionsByCodedClass.find(&codedClass); found != reflectionsByCodedClass.end())
            return found->second;
    }
    KTClassReflectionRef reflection = makeInstanceOfCodedClass(codedClass)->objectReflection();
    std::lock_guard lock(mutex);
    return reflectionsByCodedClass.emplace(&codedClass, std::move(reflection)).first->second;
}

pf::Ref<AFXCodedModelObject> AFXManagedModelObject::copy() const { return makeCodedInstance(*this); }

bool AFXManagedModelObject::setupWithPrototype(const pf::Object& prototype) {
    const auto reflection = objectReflection();
    if (!reflection) return true;
    const auto context = managedObjectContext();
    // Related objects become managed twins in this object's context; those already there stay.
    const KTClassReflection::RelatedObjectMapper twinInContext = [&context](const pf::Ref<pf::Object>& related) {
        auto managed = std::dynamic_pointer_cast<AFXManagedModelObject>(related);
        if (managed && managed->managedObjectContext() == context) return related;
        return context && related ? pf::Ref<pf::Object>(makeManagedInstance(*related, *context)) : nullptr;
    };
    bool allFit = true;
    for (const SetupStep& step : setupPlanFor(*reflection, prototype.objectClass(), objectClass(), entity())) {
        const std::string& key = step.property->key();
        pf::Value value = step.read ? step.read->get(prototype) : prototype.valueForKey(key);
        if (step.property->isRelationship()) {
            // Straight into the entity's relationship, the twins need not be gathered in a set:
            // the prototype's members are distinct already, and so are their twins.
            using Into = KTClassReflection::MappedCollection;
            value = KTClassReflection::mappedRelatedObjects(value, twinInContext,
                                                            step.relationship ? Into::Array : Into::Set);
        }
        bool fits;
        if (step.write) fits = step.write->set(*this, value);
        else if (step.attribute) fits = setValueForAttribute(*step.attribute, std::move(value));
        else if (step.relationship) fits = setValueForRelationship(*step.relationship, value);
        else fits = setValueForKey(value, key);
        allFit = fits && allFit;
    }
    return allFit;
}

pf::Ref<pf::Object> AFXManagedModelObject::replacementObjectForCoder() const {
    return makeCodedInstance(*this);
}

void AFXManagedModelObject::encodeWithCoder(pf::KeyedArchiver&) const {
    PF_FATAL("Managed model objects are never coded: code their coded twin");
}

bool AFXManagedModelObject::initWithCoder(pf::KeyedUnarchiver&) {
    PF_FATAL("Managed model objects are never decoded: decode their coded twin");
    return false;
}

pf::Ref<AFXManagedModelObject> AFXManagedModelObject::makeInContext(const pf::Class& managedClass,
                                                                     pf::ManagedObjectContext& context) {
    KT_ASSERT(managedClass.isSubclassOf(staticClass()) && !managedClass.isAbstract(),
              "%s is not a concrete managed model class", managedClass.name().c_str());
    auto object = std::dynamic_pointer_cast<AFXManagedModelObject>(context.insertNewObject(entityNameOf(managedClass, context)));
    KT_ASSERT(object != nullptr && object->isMemberOfClass(managedClass),
              "The entity %s does not make objects of its class", managedClass.name().c_str());
    return object;
}

pf::Ref<AFXManagedModelObject> AFXManagedModelObject::makeManagedInstanceOfObject(const pf::Object& object,
                                                                                  pf::ManagedObjectContext& context) {
    return makeManagedInstance(object, context);
}

pf::Ref<AFXCodedModelObject> makeCodedInstance(const pf::Object& modelObject) {
    const pf::Class* codedClass = nullptr;
    if (const auto* coded = dynamic_cast<const AFXCodedModelObject*>(&modelObject)) {
        codedClass = &coded->classForCodedInstance();
    } else if (const auto* managed = dynamic_cast<const AFXManagedModelObject*>(&modelObject)) {
        codedClass = &managed->classForCodedInstance();
    }
    if (!codedClass) return nullptr;
    auto twin = makeInstanceOfCodedClass(*codedClass);
    twin->setupWithPrototype(modelObject);
    return twin;
}

pf::Ref<AFXManagedModelObject> makeManagedInstance(const pf::Object& modelObject, pf::ManagedObjectContext& context) {
    const pf::Class* managedClass = managedClassOf(modelObject);
    if (!managedClass) return nullptr;
    auto twin = AFXManagedModelObject::makeInContext(*managedClass, context);
    twin->setupWithPrototype(modelObject);
    return twin;
}
