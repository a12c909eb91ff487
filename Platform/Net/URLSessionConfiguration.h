#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pf {

// How a session loads: time-out, trust, extra header fields and where downloads land.
// TLS peers are always verified; proxies come from the usual environment variables
// (https_proxy, http_proxy, all_proxy, no_proxy), and loopback hosts never go through
// one.
// Value type.
struct URLSessionConfiguration {
    // Seconds a task may go without any byte moving before it fails with -1001 (an idle
    // time-out, not a limit on the whole transfer). A request's own time-out wins.
    double timeoutIntervalForRequest = 60;
    // PEM files of certificate authorities trusted besides the system's.
    std::vector<std::string> additionalCertificateAuthorityFiles;
    // Header fields added to every request that does not set them itself.
    std::vector<std::pair<std::string, std::string>> httpAdditionalHeaders;
    // Where download files and the partial files of interrupted downloads live; resume
    // data is honoured only for partial files in this folder. Empty: "quorix-downloads"
    // in the user's cache folder. It is made private (0700) and must stay so: one that is
    // a symbolic link, belongs to another user or is open to group or others is refused
    // (downloads fail with -3000).
    std::string downloadDirectory;
    // The largest body a data task takes into memory (see DataTask; each task may set its
    // own).
    std::int64_t maximumDataTaskBodySize = 64 << 20;

    // The defaults, trusting $QUORIX_CA_FILE (when set) besides the system's authorities.
    static URLSessionConfiguration defaultConfiguration();
};

}  // namespace pf
