#pragma once

// Opening the web page from which the user downloads the desktop client in the user's
// browser: what the catalogue's desktop-client and system-integrity errors offer. The page
// is the store's redirect page afx_customerURLOnDownloadQuorix (AFXStoreRedirectURLs), on
// the store's web host, with the program's context in its query.
// Thread rule: stateless free functions, callable from any thread.

// Hands the page to the desktop's URL opener (xdg-open, found on PATH), detached, so the
// browser outlives this program. False, with the reason logged, when it cannot be started.
bool afx_openDesktopClientDownloadPage();
