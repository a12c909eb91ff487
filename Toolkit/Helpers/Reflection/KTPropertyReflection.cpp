/*
 * Reads and writes one property's value through keyed coding, running the value through the
 * optional transformer on the way. Decoding checks the stored object against the allowed classes,
 * reverse-transforms whatever came back and falls back to the default. Encoding forward-transforms
 * first and writes under the same key, so the two directions mirror each other.
 */
#include "Toolkit/Helpers/Reflection/KTPropertyReflection.h"

#include <utility>

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"

KTPropertyReflection::KTPropertyReflection(std::string key, pf::ClassSet objectClasses, pf::Value defaultValue,
                                           KTReflectionValueTransformerRef valueTransformer, bool isRelationship)
    : key_(std::move(key)),
      objectClasses_(std::move(objectClasses)),
      defaultValue_(std::move(defaultValue)),
      valueTransformer_(std::move(valueTransformer)),
      isRelationship_(isRelationship) {
    // The checks read the members rather than the parameters, because the parameters are empty
    // after the moves above.
    KT_PARAMETER_ASSERT(!key_.empty());
    KT_PARAMETER_ASSERT(!objectClasses_.empty());
}

pf::Value KTPropertyReflection::serializedValue(const pf::Value& value) const {
    // A transformer that sets only `reverse` still lands here and passes the value through
    // unchanged.
    if (!valueTransformer_ || !valueTransformer_->forward) return value;
    return valueTransformer_->forward(value);
}

pf::Value KTPropertyReflection::deserializedValue(const pf::Value& value) const {
    if (!valueTransformer_ || !valueTransformer_->reverse) return value;
    return valueTransformer_->reverse(value);
}

pf::Value KTPropertyReflection::decodeValueFromDecoder(pf::KeyedUnarchiver& decoder) const {
    pf::Value value = decoder.decodeObject(objectClasses_, key_);
    // A failed decoder yields an empty value, not the default.
    if (decoder.hasFailed()) return {};
    // Only a present value is reverse-transformed. A transform that returns nil still falls back
    // to the default on the next line.
    if (value) value = deserializedValue(value);
    return value ? value : defaultValue_;
}

void KTPropertyReflection::encodeValue(const pf::Value& value, pf::KeyedArchiver& encoder) const {
    encoder.encodeObject(serializedValue(value), key_);
}
