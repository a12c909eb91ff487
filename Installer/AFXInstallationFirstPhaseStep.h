#pragma once

// Steps of an installation's first phase between the unpacking and the silent launch.
enum class AFXInstallationFirstPhaseStep {
    Unpacked,          // the client is in place; its quarantine is still on it
    QuarantineLifted,  // right before the run decides whether to start the client
};
