#pragma once

#include "Platform/Store/ManagedObject.h"
#include "SpecificTools/Model/AFXCodedModelObject.h"

namespace pf {
class ManagedObjectContext;
}  // namespace pf

// The stored side of a coded/managed twin pair: an object of the object-graph store whose
// entity makes objects of its class (declare the entity with .objectClass(Managed::staticClass()));
// the entity may carry a name of its own, else it is named after the class.
// Its keys are the ones its coded twin reflects, read and set through the entity's
// attributes, so a pair declares its properties once, on the coded class. Both twins answer
// the same classForCodedInstance() and classForManagedInstance(). A copy is a coded twin.
// A managed object is never coded itself: an archiver writes its coded twin in its place
// (replacementObjectForCoder), so it travels and arrives as a value. Archive it on its
// context's queue, like every other use of it.
//
// Thread rule: bound to its context's queue, like every managed object.
class AFXManagedModelObject : public pf::ManagedObject {
    PF_DECLARE_CLASS(AFXManagedModelObject)

public:
    // The value class of the pair; a concrete managed class names its coded twin.
    virtual const pf::Class& classForCodedInstance() const { return AFXCodedModelObject::staticClass(); }
    virtual const pf::Class& classForManagedInstance() const { return objectClass(); }
    const pf::Class& classForCopiedInstance() const { return classForCodedInstance(); }
    // The reflection of the coded twin.
    KTClassReflectionRef objectReflection() const;

    // A new coded twin with this object's values.
    pf::Ref<AFXCodedModelObject> copy() const;
    // Sets every key of the coded twin's reflection from `prototype` (a coded object, say);
    // each relationship gets the managed twins, inserted into this object's context, of the
    // prototype's related objects (those already in this context are kept as they are).
    // False when a value does not fit its attribute.
    virtual bool setupWithPrototype(const pf::Object& prototype);

    // Programming errors: managed objects travel as their coded twins.
    pf::Ref<pf::Object> replacementObjectForCoder() const override;
    void encodeWithCoder(pf::KeyedArchiver& coder) const override;
    bool initWithCoder(pf::KeyedUnarchiver& coder) override;

    // Inserts an empty object of the entity of `managedClass` into `context`.
    static pf::Ref<AFXManagedModelObject> makeInContext(const pf::Class& managedClass, pf::ManagedObjectContext& context);
    template <class T>
    static pf::Ref<T> makeInContext(pf::ManagedObjectContext& context) {
        return std::static_pointer_cast<T>(makeInContext(T::staticClass(), context));
    }
    // Inserts the managed twin of a coded (or managed) model object into `context`, set up
    // from it.
    static pf::Ref<AFXManagedModelObject> makeManagedInstanceOfObject(const pf::Object& object,
                                                                      pf::ManagedObjectContext& context);

protected:
    AFXManagedModelObject() = default;
};

// The coded twin of a coded or managed model object, set up from it; nullptr for an object
// of neither kind.
pf::Ref<AFXCodedModelObject> makeCodedInstance(const pf::Object& modelObject);
// The managed twin of a coded or managed model object, inserted into `context` and set up
// from it; nullptr for an object of neither kind or of a pair without a managed class.
pf::Ref<AFXManagedModelObject> makeManagedInstance(const pf::Object& modelObject, pf::ManagedObjectContext& context);
