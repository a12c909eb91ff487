#pragma once

// What a stop undid of the run it ended.
struct AFXInstallationStopSummary {
    // The vendor app's installation was stopped (and what it put in place removed).
    bool stoppedAppInstallation = false;
    bool removedApp = false;                // the vendor app this run installed was deleted
    bool uninstalledDesktopClient = false;  // the desktop client this run brought was uninstalled
};
