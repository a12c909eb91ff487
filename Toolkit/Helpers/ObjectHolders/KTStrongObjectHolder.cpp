/*
 * Supplies the PF_DEFINE_CLASS definition of KTStrongObjectHolder, with KTObjectHolder as its
 * parent.
 */
#include "Toolkit/Helpers/ObjectHolders/KTStrongObjectHolder.h"

PF_DEFINE_CLASS(KTStrongObjectHolder, KTObjectHolder)
