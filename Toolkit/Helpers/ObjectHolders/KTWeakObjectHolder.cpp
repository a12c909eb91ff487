/*
 * Supplies the PF_DEFINE_CLASS definition of KTWeakObjectHolder, with KTUnownedObjectHolder as its
 * parent.
 */
#include "Toolkit/Helpers/ObjectHolders/KTWeakObjectHolder.h"

PF_DEFINE_CLASS(KTWeakObjectHolder, KTUnownedObjectHolder)
