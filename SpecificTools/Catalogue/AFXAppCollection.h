#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Platform/Foundation/Object.h"

// Behaviour shared by both twins of a collection (AFXCodedAppCollection,
// AFXManagedAppCollection); values are read by key-value coding.
// Thread rule: stateless; the objects passed in follow their own thread rules.

bool AFXIsAppCollection(const pf::Object& object);
std::size_t AFXAppCollectionHash(const pf::Object& collection);
// The other object is a collection with equal identifier, name and localizedName (nil-safe).
bool AFXAppCollectionIsEqual(const pf::Object& collection, const pf::Object& other);
// "<base>, identifier = …, name = …" (the localized name when there is no name).
std::string AFXAppCollectionDescription(std::string_view baseDescription, const pf::Object& collection);
