/*
 * Registers the missing-status class with reflection. It has no properties.
 */
#include "SpecificTools/Catalogue/AFXResourceMissingStatus.h"

KT_DEFINE_REFLECTED_CLASS(AFXResourceMissingStatus, AFXResourceStatus)
