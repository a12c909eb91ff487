#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Set.h"
#include "Platform/Foundation/URL.h"

// The kinds of downloadable resource of the catalogue.
enum class AFXResourceKind : std::int64_t {
    Undefined = 0,
    Screenshot = 1,
    TeaserInstall = 2,
    TeaserUpdate = 3,
    VendorInstall = 4,
    VendorUpdate = 5,
    InternalUpdate = 6,
    AppIcon = 7,
};

// Behaviour shared by both twins of a resource (AFXCodedResource, AFXManagedResource and
// their kinds); values are read by key-value coding, so either twin may be passed.
// Thread rule: stateless; the objects passed in follow their own thread rules.

// "screenshot", "teaserAppInstall", …; nullopt outside the known kinds (0 is "undefined").
std::optional<std::string_view> AFXResourceKindGetDescription(std::int64_t kind);
// "screenshot", "teaser_app", …; nullopt for 0 and outside the known kinds.
std::optional<std::string_view> AFXResourceKindGetStatsdID(std::int64_t kind);

// Whether the object is a resource of either twin, and its kind.
bool AFXIsResource(const pf::Object& object);
std::optional<AFXResourceKind> AFXResourceKindOf(const pf::Object& object);

std::size_t AFXResourceHash(const pf::Object& resource);
// The other object is a resource with an equal identifier.
bool AFXResourceIsEqual(const pf::Object& resource, const pf::Object& other);
// "<base>, identifier = …, downloadURL = …, status = …".
std::string AFXResourceDescription(std::string_view baseDescription, const pf::Object& resource);

// The lower-case SHA-1 hex of the URL's absolute string immediately followed by `suffix`.
std::string AFXResourceIdentifierForURL(const pf::URL& downloadURL, std::string_view suffix = {});

// The vendor installer of exactly this version (the one with the smallest identifier when
// several are); null when no installer was published for it: an installer of another
// version would install something else than what was picked.
pf::Ref<pf::Object> AFXVendorInstallResourceForVersion(const pf::Object& version, const pf::Set& resources);
// The teaser installer with the greatest appVersion (version comparator); equal versions
// go to the smaller identifier, so the answer does not depend on the set's order.
pf::Ref<pf::Object> AFXLatestTeaserInstallResourceFromResources(const pf::Set& resources);

// Whether the system (KTSystemInfo::OSVersion) is recent enough for an internal update;
// without minOSVersion it is. False with the incompatible-OS error otherwise.
bool AFXVerifyInternalUpdateVersionSupport(const pf::Object& resource, pf::Ref<pf::Error>* error = nullptr);
bool AFXVerifyInternalUpdateVersionSupportForOSVersion(const pf::Object& resource, std::string_view osVersion,
                                                       pf::Ref<pf::Error>* error = nullptr);
