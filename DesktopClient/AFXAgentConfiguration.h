#pragma once

#include <array>
#include <string>
#include <string_view>

#include "Platform/Foundation/Error.h"

// What the agent trusts, fixed by the desktop client's silent launch rather than taken from
// whichever client happens to start the agent: the store's hosts, the certificate authority
// of its HTTPS, the system root and the code-signing anchors. The silent launch writes the
// settings of its own environment to a property list only the user can read or write
// ("QuorixAgent.configuration.plist" in the client's application support folder); the agent
// drops every such setting it inherited and takes only those of the file. A file that another
// user owns, that others may write or that is no regular file counts as absent: the agent
// then runs with the build's defaults.
//
// Thread rule: stateless; applyToThisProcess changes the environment, so the agent calls it
// first thing, before any thread starts.
class AFXAgentConfiguration {
public:
    static constexpr std::array<std::string_view, 7> kTrustVariables = {
        "QUORIX_STORE_HOST",  "QUORIX_DOWNLOAD_HOST",    "QUORIX_CA_FILE",
        "QUORIX_SYSTEM_ROOT", "QUORIX_CODESIGN_ANCHORS", "QUORIX_MACHINE_ROOT",
        "QUORIX_STATSD_HOST",
    };

    static std::string path();
    // Records the trust settings of this process's environment (mode 0600, replaced whole);
    // `changed`, when given, tells whether they differ from what the file held.
    static bool writeFromEnvironment(pf::Ref<pf::Error>* error = nullptr, bool* changed = nullptr);
    // Unsets every trust setting of this process, then sets those the file records.
    static void applyToThisProcess();
};
