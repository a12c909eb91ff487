#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Foundation/Error.h"
#include "Platform/Store/ManagedObjectModel.h"
#include "Platform/Store/PersistentStore.h"

// The entities of the catalogue in the object-graph store: "App", "AppVersion",
// "AppCollection" and one entity per resource kind ("ScreenshotResource", …,
// "InternalUpdateResource", "AppIconResource"), each making objects of its managed class.
// The store keeps to-many relationships only: an app holds its versions and its resources
// exclusively (one relationship per kind), a collection its applications (shared with other
// collections); versions and resources keep the identifiers of their app and version as
// attributes.
//
// Thread rule: stateless; the model is immutable and shared.
std::shared_ptr<const pf::ManagedObjectModel> AFXCatalogueStoreModel();

// Opens the catalogue database at `path`, a cache of what the store answered: one written
// with another catalogue model or store format, or damaged, is replaced by an empty one. A
// file that is not a store at all is left alone (NotAStore).
std::shared_ptr<pf::PersistentStore> AFXOpenCatalogueStoreAtPath(const std::string& path, pf::Ref<pf::Error>* error);
