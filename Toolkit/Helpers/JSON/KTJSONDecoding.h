#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Value.h"

// Decoding JSON text into values, for KTJSONParser and other readers of server documents.

inline constexpr std::string_view KTJSONDecodingErrorDomain = "com.brevik.KTJSONDecodingErrorDomain";
inline constexpr std::int64_t KTJSONDecodingErrorMalformed = 1;
inline constexpr std::int64_t KTJSONDecodingErrorTooDeep = 2;
inline constexpr std::size_t KTJSONDecodingMaximumDepth = 512;

// The value of a JSON text: objects become dictionaries (a repeated key keeps its last
// value), arrays arrays, strings strings, integers integer numbers, other numbers doubles,
// true and false boolean numbers, null the null placeholder. Malformed text, or nesting
// deeper than KTJSONDecodingMaximumDepth, gives nil and an error naming the place.
// Thread rule: stateless; call it from any thread.
pf::Value KTJSONObjectWithText(std::string_view text, pf::Ref<pf::Error>* error = nullptr);

// The same, except for the array under `arrayKey` in the top-level object: its members are
// handed to `element`, with their positions, each as soon as it is read, and not kept (the
// array in the value is empty). A document with thousands of members is so read without
// ever holding them all. Should the key occur again, its later array is handed over from
// position 0 again.
pf::Value KTJSONObjectWithTextStreamingArray(std::string_view text, std::string_view arrayKey,
                                             const std::function<void(pf::Value&& member, std::size_t index)>& element,
                                             pf::Ref<pf::Error>* error = nullptr);
