#pragma once

#include "Platform/Foundation/Array.h"
#include "Platform/Foundation/ClassSet.h"
#include "Platform/Foundation/Set.h"
#include "Platform/Foundation/Value.h"

// Collection attributes of stored catalogue objects (sets and arrays of strings or numbers,
// which the object-graph store has no attribute type for) are kept as keyed archives in a
// data attribute. An empty collection is stored as nil, and nil or damaged data reads as
// an empty collection.
// Thread rule: stateless; safe from any thread.
pf::Value AFXStoredCollectionData(const pf::Value& collection);
pf::Set AFXStoredSet(const pf::Value& data, const pf::Class& elementClass);
pf::Array AFXStoredArray(const pf::Value& data, const pf::Class& elementClass);
