/*
 * Reads one CBOR item header per next() call by handing libcbor's streaming decoder a table of
 * callbacks. Each callback writes the kind and payload into the CborItem that the Context points
 * at. All integer widths collapse into one 64-bit value, all float widths into a double, and
 * strings point into the input. The start of a chunked string sets the unsupported flag, which
 * next() turns into failure. The reader advances by the byte count libcbor reports and stays
 * failed once any read goes wrong.
 */
#include "Platform/Foundation/CborReader.h"

#include <cbor.h>

namespace pf::detail {
namespace {

// Passed through libcbor's void* context argument: the item the callbacks fill, and a flag for
// input the reader refuses.
struct Context {
    CborItem* item;
    bool unsupported = false;
};

Context& ctx(void* c) { return *static_cast<Context*>(c); }

void setUnsigned(void* c, std::uint64_t v) {
    ctx(c).item->type = CborItem::Type::UnsignedInt;
    ctx(c).item->value = v;
}
// Keeps CBOR's raw argument. A stored n stands for -1 - n, so a stored 0 means -1.
void setNegative(void* c, std::uint64_t v) {
    ctx(c).item->type = CborItem::Type::NegativeInt;
    ctx(c).item->value = v;
}
void onUint8(void* c, std::uint8_t v) { setUnsigned(c, v); }
void onUint16(void* c, std::uint16_t v) { setUnsigned(c, v); }
void onUint32(void* c, std::uint32_t v) { setUnsigned(c, v); }
void onUint64(void* c, std::uint64_t v) { setUnsigned(c, v); }
void onNeg8(void* c, std::uint8_t v) { setNegative(c, v); }
void onNeg16(void* c, std::uint16_t v) { setNegative(c, v); }
void onNeg32(void* c, std::uint32_t v) { setNegative(c, v); }
void onNeg64(void* c, std::uint64_t v) { setNegative(c, v); }

void onString(CborItem::Type type, void* c, cbor_data data, std::size_t length) {
    ctx(c).item->type = type;
    ctx(c).item->bytes = data;
    ctx(c).item->length = length;
}
void onBytes(void* c, cbor_data data, std::size_t length) { onString(CborItem::Type::Bytes, c, data, length); }
void onText(void* c, cbor_data data, std::size_t length) { onString(CborItem::Type::Text, c, data, length); }
// Chunked strings are never written by our encoder; refusing them keeps every string a
// single span of the input.
void onUnsupported(void* c) { ctx(c).unsupported = true; }

// An indefinite container stores a count of 0; its end is marked by a later Break item.
void setContainer(void* c, CborItem::Type type, bool indefinite, std::size_t count) {
    ctx(c).item->type = type;
    ctx(c).item->indefinite = indefinite;
    ctx(c).item->value = count;
}
void onArray(void* c, std::size_t n) { setContainer(c, CborItem::Type::Array, false, n); }
void onIndefArray(void* c) { setContainer(c, CborItem::Type::Array, true, 0); }
void onMap(void* c, std::size_t n) { setContainer(c, CborItem::Type::Map, false, n); }
void onIndefMap(void* c) { setContainer(c, CborItem::Type::Map, true, 0); }

void onTag(void* c, std::uint64_t tag) {
    ctx(c).item->type = CborItem::Type::Tag;
    ctx(c).item->value = tag;
}
void onFloat(void* c, float v) {
    ctx(c).item->type = CborItem::Type::Float;
    ctx(c).item->floatValue = v;
}
void onDouble(void* c, double v) {
    ctx(c).item->type = CborItem::Type::Float;
    ctx(c).item->floatValue = v;
}
void onUndefined(void* c) { ctx(c).item->type = CborItem::Type::Undefined; }
void onNull(void* c) { ctx(c).item->type = CborItem::Type::Null; }
void onBool(void* c, bool v) {
    ctx(c).item->type = CborItem::Type::Bool;
    ctx(c).item->boolValue = v;
}
void onBreak(void* c) { ctx(c).item->type = CborItem::Type::Break; }

// Starts from cbor_empty_callbacks. Events not set here fill nothing, so the item keeps the
// Undefined type that next() presets.
const cbor_callbacks kCallbacks = [] {
    cbor_callbacks cb = cbor_empty_callbacks;
    cb.uint8 = onUint8;
    cb.uint16 = onUint16;
    cb.uint32 = onUint32;
    cb.uint64 = onUint64;
    cb.negint8 = onNeg8;
    cb.negint16 = onNeg16;
    cb.negint32 = onNeg32;
    cb.negint64 = onNeg64;
    cb.byte_string = onBytes;
    cb.byte_string_start = onUnsupported;
    cb.string = onText;
    cb.string_start = onUnsupported;
    cb.array_start = onArray;
    cb.indef_array_start = onIndefArray;
    cb.map_start = onMap;
    cb.indef_map_start = onIndefMap;
    cb.tag = onTag;
    cb.float2 = onFloat;
    cb.float4 = onFloat;
    cb.float8 = onDouble;
    cb.undefined = onUndefined;
    cb.null = onNull;
    cb.boolean = onBool;
    cb.indef_break = onBreak;
    return cb;
}();

}  // namespace

bool CborReader::next(CborItem& item) {
    // Once failed, or at the end of the input, next() returns false and marks the reader failed.
    // Reading past the end therefore counts as an error.
    if (failed_ || position_ >= input_.size()) {
        failed_ = true;
        return false;
    }
    // Clears every field, so nothing from the previous item carries over.
    item = CborItem{};
    item.type = CborItem::Type::Undefined;
    Context context{&item};
    cbor_decoder_result result =
        cbor_stream_decode(input_.data() + position_, input_.size() - position_, &kCallbacks, &context);
    // Any status other than FINISHED fails, including input too short for the header. A read of 0
    // is refused too, so each successful call moves the position forward.
    if (result.status != CBOR_DECODER_FINISHED || context.unsupported || result.read == 0) {
        failed_ = true;
        return false;
    }
    position_ += result.read;
    return true;
}

}  // namespace pf::detail
