#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Store/ManagedObjectModel.h"

// The entities of the catalogue in the object-graph store: "App", "AppVersion",
// "AppCollection" and one entity per resource kind ("ScreenshotResource", …,
// "InternalUpdateResource", "AppIconResource"), each making objects of its managed class.
// The store keeps to-many relationships only: an app holds its versions and its resources
// (one relationship per kind), a collection its applications; versions and resources keep
// the identifiers of their app and version as attributes.
//
// Thread rule: stateless; the model is immutable and shared.
std::shared_ptr<const pf::ManagedObjectModel> AFXCatalogueStoreModel();
