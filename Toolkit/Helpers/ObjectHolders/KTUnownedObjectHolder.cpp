/*
 * Supplies the PF_DEFINE_CLASS definition of KTUnownedObjectHolder, with KTObjectHolder as its
 * parent.
 */
#include "Toolkit/Helpers/ObjectHolders/KTUnownedObjectHolder.h"

PF_DEFINE_CLASS(KTUnownedObjectHolder, KTObjectHolder)
