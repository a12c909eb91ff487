/*
 * Supplies the PF_DEFINE_CLASS definition of KTStrongObjectHolder, with KTObjectHolder as its
 * parent.
 */
#include "Toolkit/Helpers/KTStrongObjectHolder.h"

PF_DEFINE_CLASS(KTStrongObjectHolder, KTObjectHolder)
