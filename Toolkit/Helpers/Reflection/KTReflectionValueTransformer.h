#pragma once

#include <functional>
#include <memory>

#include "Platform/Foundation/Value.h"

// A two-way conversion of a property's value: `forward` turns the in-memory form into the
// form that is coded (a file reference URL into a file path URL, say), `reverse` turns the
// coded form back. A missing direction passes the value through unchanged.
//
// Thread rule: immutable after creation; the functions must be safe to call from any thread.
struct KTReflectionValueTransformer {
    std::function<pf::Value(const pf::Value&)> forward;
    std::function<pf::Value(const pf::Value&)> reverse;
};

using KTReflectionValueTransformerRef = std::shared_ptr<const KTReflectionValueTransformer>;
