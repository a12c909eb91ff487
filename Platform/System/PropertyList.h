#pragma once

#include <optional>
#include <string_view>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Value.h"

namespace pf {

// Property lists: XML and binary documents <-> Values. The property-list kinds are
// dictionaries with string keys, arrays, strings, numbers (booleans, signed 64-bit
// integers, reals), dates and data; anything else (nil, the null placeholder, URLs, UUIDs,
// sets, objects, unsigned integers above the signed range) cannot be written and is
// refused with an error naming the offending key path. Dates keep microseconds in the
// binary format and whole seconds in XML (the XML date form has no fractions).
// Untrusted documents are safe to read: malformed ones, documents nested deeper than 512
// levels, documents of more than 2^20 elements (counting a binary document's shared
// objects at every reference) and binary documents with NUL characters in strings are
// refused with an error before they are built. readFile reads regular files only: a FIFO
// or device in a document's place fails at once instead of blocking.
// Thread rule: stateless; safe from any thread.
class PropertyList {
public:
    enum class Format { XML, Binary };
    static constexpr std::string_view kErrorDomain = "pf.PropertyList";
    enum ErrorCode : int { ReadCorrupt = 1, InvalidValue = 2 };

    // Parses either format (told apart by their first bytes).
    static std::optional<Value> fromData(const Data& data, Ref<Error>* error = nullptr, Format* format = nullptr);
    static std::optional<Data> toData(const Value& value, Format format, Ref<Error>* error = nullptr);
    // Whether `value` (and everything in it) can be written.
    static bool isValidPropertyList(const Value& value, Ref<Error>* error = nullptr);

    static std::optional<Value> readFile(std::string_view path, Ref<Error>* error = nullptr, Format* format = nullptr);
    // Writes a temporary file beside `path`, flushes it to disk, renames it over `path` and
    // flushes the folder: readers see the old document or the new one, never a mix, and a
    // crash at any point leaves one of the two. The new file gets `mode` (minus the umask).
    static bool writeFile(const Value& value, std::string_view path, Format format, Ref<Error>* error = nullptr,
                          unsigned mode = 0644);
};

}  // namespace pf
