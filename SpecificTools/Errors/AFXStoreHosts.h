#pragma once

#include "Platform/Foundation/URL.h"

// The hosts of the store's web site, all over HTTPS: $QUORIX_STORE_HOST, else
// $QUORIX_DOWNLOAD_HOST, else the build's default (the development store on loopback,
// QX_DOWNLOAD_HOST). A host that is not https is refused in favour of the default, so no
// setting downgrades the store's traffic.
// Thread rule: stateless; reads the environment on every call.

// The web host: "endpoints.json", the statistics service ("/events") and the redirect
// pages live there.
pf::URL AFXStoreWebHostURL();
// The developer-services update host of the desktop client's feed.
pf::URL AFXDeveloperServicesUpdateHostURL();
