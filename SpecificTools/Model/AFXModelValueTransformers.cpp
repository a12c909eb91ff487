/*
 * Provides a single shared transformer pair that turns a file reference URL into its current file
 * path URL on the way out, and turns a path URL back into a reference URL on the way in.
 */
#include "SpecificTools/Model/AFXModelValueTransformers.h"

#include <memory>

#include "Platform/Foundation/URL.h"
#include "Platform/System/FileReference.h"

namespace {

// Non-URL values pass through untouched, and a conversion that yields nothing keeps the URL
// exactly as given.
pf::Value convertURL(const pf::Value& value, std::optional<pf::URL> (*convert)(const pf::URL&)) {
    const pf::URL* url = value.url();
    if (!url) return value;
    return pf::Value(convert(*url).value_or(*url));
}

}  // namespace

KTReflectionValueTransformerRef AFXModelValueTransformers::fileReferenceURLAsPathURL() {
    static const auto transformer = std::make_shared<const KTReflectionValueTransformer>(KTReflectionValueTransformer{
        [](const pf::Value& value) { return convertURL(value, &pf::FileReference::filePathURL); },
        [](const pf::Value& value) { return convertURL(value, &pf::FileReference::fileReferenceURL); }});
    return transformer;
}
