#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Platform/Foundation/Object.h"
#include "Toolkit/Helpers/VersionComparator/KTVersionComparator.h"

// Behaviour shared by both twins of an application version (AFXCodedAppVersion,
// AFXManagedAppVersion); values are read by key-value coding, so either twin may be passed.
// Thread rule: stateless; the objects passed in follow their own thread rules.

bool AFXIsAppVersion(const pf::Object& object);
// Hash of identifier XOR hash of appID.
std::size_t AFXAppVersionHash(const pf::Object& version);
// The other object is a version with equal identifiers and app identifiers (nil equals nil).
bool AFXAppVersionIsEqual(const pf::Object& version, const pf::Object& other);
// "<base>, identifier = …, uiVersion = …".
std::string AFXAppVersionDescription(std::string_view baseDescription, const pf::Object& version);
// The first version of the app (set order) whose uiVersion is `uiVersion`; null when none is.
pf::Ref<pf::Object> AFXAppVersionFind(const pf::Object& app, std::string_view uiVersion);

// The one order of versions that every choice among them follows: by identifier (version
// comparator), then by uiVersion, then by the exact texts of both, so two different versions
// are never the same and no choice depends on the order a set hands them out in.
KTVersionComparator::Ordering AFXAppVersionCompare(const pf::Object& version, const pf::Object& otherVersion);
