#pragma once

#include "Toolkit/Helpers/Reflection/KTReflectionValueTransformer.h"

// Value transformers shared by model classes, for KTReflectedPropertyOptions::valueTransformer.
//
// Thread rule: thread-safe; each transformer is made once and shared.
class AFXModelValueTransformers {
public:
    // A file reference URL travels as its item's current file path URL and comes back as
    // the reference URL of whatever is at that path. A URL with no such form (the item is
    // gone, or it is not a file URL) passes unchanged.
    static KTReflectionValueTransformerRef fileReferenceURLAsPathURL();
};
