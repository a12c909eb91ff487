#pragma once

#include "Platform/Foundation/URL.h"

// The web page from which the user downloads the desktop client, and opening it in the
// user's browser: what the catalogue's desktop-client and system-integrity errors offer.
// Thread rule: stateless free functions, callable from any thread.

// "<store host>/download-desktop-client", the store host being QUORIX_DOWNLOAD_HOST when
// set, else the build's default download host.
pf::URL afx_desktopClientDownloadPageURL();

// Hands the page to the desktop's URL opener (xdg-open, found on PATH), detached, so the
// browser outlives this program. False, with the reason logged, when it cannot be started.
bool afx_openDesktopClientDownloadPage();
